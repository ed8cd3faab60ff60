import { firstViewElement, firstViewPainted } from './app/start/first-view';
import './styles/index.css';

// The entry holds only this: with a first view in the page, the script framework and the app
// are fetched and run once that view is on screen, so that they do not hold back its paint.
const run = () =>
  import('./app/start/start')
    .then(({ start }) => start())
    .catch((error: unknown) => {
      // An inert picture must not stand in for a page that could not start.
      firstViewElement()?.remove();
      document.getElementById('root')?.removeAttribute('hidden');
      document.dispatchEvent(new Event('kelpa:first-view-released'));
      throw error;
    });

const begin = () => {
  if (firstViewElement()) void firstViewPainted().then(run);
  else void run();
};

// The entry page loads this script "async", so that neither its fetch nor the style sheet holds
// back the end of parsing: it may run before the body is parsed, and then waits for it.
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', begin, { once: true });
else begin();
