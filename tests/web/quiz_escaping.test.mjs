// Paper text is outside input: markup, script and javascript: links in any
// field of a paper show as text and never run, also where the PC opens the
// page from a file URL with access to local files.
import test from 'node:test';
import { launch, fileUrl } from '../support/browser.mjs';
import { hostile, exerciseAndCheck } from './hostile_paper.mjs';

test('markup in a paper stays text and no script of it runs', async (t) => {
  const chrome = await launch();
  t.after(() => chrome.close());
  const page = await chrome.newPage();
  await page.addInitScript((d) => { window.__SVDATA__ = d; }, hostile);
  await page.goto(fileUrl('q.html'));
  await exerciseAndCheck(page);
});
