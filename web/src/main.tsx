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
      throw error;
    });

if (firstViewElement()) void firstViewPainted().then(run);
else void run();
