// Lint rules that keep the layers of the page apart: shared code (lib, components, config,
// testing) knows no page; a page's feature folder knows no other feature and not the app; the
// app composes the features. Cycles are refused everywhere.
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import babelParser from '@babel/eslint-parser';
import importPlugin from 'eslint-plugin-import';

const FEATURES = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);
const SHARED = ['./src/lib', './src/components', './src/config', './src/testing'];

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'e2e/**/*.ts'],
    languageOptions: {
      // The import rules need only the syntax tree, which Babel gives without the type checker.
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [['@babel/preset-typescript', { isTSX: true, allExtensions: true }]],
        },
      },
    },
    plugins: { import: importPlugin },
    settings: {
      'import/resolver': { [fileURLToPath(new URL('./eslint-resolver.cjs', import.meta.url))]: {} },
      'import/extensions': ['.ts', '.tsx', '.js'],
    },
    rules: {
      'import/no-cycle': ['error', { disableScc: true }],
      'import/no-self-import': 'error',
      'import/no-restricted-paths': [
        'error',
        {
          basePath: fileURLToPath(new URL('.', import.meta.url)),
          zones: [
            ...FEATURES.map((feature) => ({
              target: `./src/features/${feature}`,
              from: './src/features',
              except: [`./${feature}`],
              message: 'A feature does not import another feature; move what both need to src/lib or src/components.',
            })),
            { target: './src/features', from: './src/app', message: 'Features do not import the app that composes them.' },
            {
              target: SHARED,
              from: ['./src/features', './src/app'],
              message: 'Shared code does not import a feature or the app.',
            },
          ],
        },
      ],
    },
  },
];
