// The page's answer checking, run in Chromium against a table of cases.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, webFile } from '../support/browser.mjs';

const cases = JSON.parse(fs.readFileSync(new URL('./answer_cases.json', import.meta.url), 'utf8'));

test('answer checking follows the table', async (t) => {
  const chrome = await launch();
  t.after(() => chrome.close());
  const page = await chrome.newPage();
  await page.addScriptTag({ path: webFile('answer_check.js') });
  for (const [fn, rows] of Object.entries(cases)) {
    await t.test(fn, async () => {
      const got = await page.evaluate(([fn, rows]) =>
        rows.map((r) => window.SV.check[fn](...r.slice(0, -1))), [fn, rows]);
      rows.forEach((r, n) => assert.deepEqual(got[n], r[r.length - 1], `${fn}(${JSON.stringify(r.slice(0, -1))})`));
    });
  }
  assert.deepEqual(page.errors, []);
});
