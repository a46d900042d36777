// The quiz page opened from a file URL as the PC opens it: the paper set in
// window.__SVDATA__ before any page script runs.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, fileUrl } from '../support/browser.mjs';

const paper = JSON.parse(fs.readFileSync(new URL('./fixtures/paper.json', import.meta.url), 'utf8'));

let chrome;
test.before(async () => { chrome = await launch(); });
test.after(() => chrome.close());

async function open(doc, options) {
  const page = await chrome.newPage(options);
  if (doc !== undefined) await page.addInitScript((d) => { window.__SVDATA__ = d; }, doc);
  await page.goto(fileUrl('q.html'));
  return page;
}

const card = '#q .card';
const index = (page) => page.evaluate(() => [window.i, document.querySelector('#q .card').dataset.index]);

test('a paper shows its first question with formulas set by KaTeX from local files', async () => {
  const page = await open(paper);
  await page.waitForSelector(`${card} .stem .katex`);
  assert.equal(await page.textContent('#title'), '液压与函数 · 小测');
  assert.equal(await page.textContent('#meta'), '5 题 · 共 12 分');
  assert.match(await page.textContent(`${card} .card-head`), /^第 1 题 · 选择题 · 2 分/);
  assert.deepEqual(await index(page), [0, '0']);
  // The formula is typeset (a fraction), not left as TeX, in KaTeX's own font.
  assert.equal(await page.locator(`${card} .stem .katex .mfrac`).count(), 1);
  assert.doesNotMatch(await page.textContent(`${card} .stem .katex-html`), /\\frac/);
  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family);
  });
  assert.ok(fonts.some((f) => /KaTeX_Main/.test(f)), `loaded fonts: ${fonts}`);
  assert.deepEqual(page.outside, []);
  assert.deepEqual(page.errors, []);
});

test('every question type is answered and checked, and the score adds up', async () => {
  const page = await open(paper);
  // A wrong choice: red, the right one green, the answer and analysis shown.
  await page.click(`${card} .opt[data-key=A]`);
  assert.match(await page.getAttribute(`${card} .opt[data-key=A]`, 'class'), /wrong/);
  assert.match(await page.getAttribute(`${card} .opt[data-key=B]`, 'class'), /right/);
  assert.equal(await page.textContent(`${card} .verdict`), '✗ 回答错误');
  assert.equal(await page.locator(`${card} .analysis .katex-display`).count(), 1);
  assert.equal(await page.locator(`${card} .opt:not([disabled])`).count(), 0);

  // Multiple choice: the letters in any order, then 确定.
  await page.click('#next');
  assert.match(await page.textContent(`${card} .card-head`), /多选/);
  for (const k of ['D', 'A', 'B']) await page.click(`${card} .opt[data-key=${k}]`);
  await page.click(`${card} .submit`);
  assert.equal(await page.textContent(`${card} .verdict`), '✓ 回答正确');

  // A judge question without options offers 对 and 错.
  await page.click('#next');
  assert.deepEqual(await page.locator(`${card} .opt`).evaluateAll((b) => b.map((x) => x.dataset.key)), ['对', '错']);
  await page.click(`${card} .opt[data-key=对]`);
  assert.equal(await page.textContent(`${card} .verdict`), '✓ 回答正确');

  // A blank: an empty answer is refused, a number written otherwise counts.
  await page.click('#next');
  await page.click(`${card} .submit`);
  assert.equal(await page.textContent(`${card} .hint`), '先写你的答案');
  await page.fill(`${card} .answer-field`, '3/4');
  await page.press(`${card} .answer-field`, 'Enter');
  assert.equal(await page.textContent(`${card} .verdict`), '✓ 回答正确');

  // A short answer in other words: wrong until the reader counts it.
  await page.click('#next');
  await page.fill(`${card} .answer-field`, '压强在密闭液体里处处相等地传递');
  await page.click(`${card} .submit`);
  assert.equal(await page.textContent(`${card} .verdict`), '✗ 与参考答案不一致');
  await page.click(`${card} .self-mark`);
  assert.equal(await page.textContent(`${card} .verdict`), '✓ 按答对计分');

  assert.equal(await page.isVisible('#next'), false);
  await page.click('#finish');
  await page.waitForSelector('#result .result-card');
  assert.equal(await page.textContent('#score'), '10');
  assert.match(await page.textContent('#result .score'), /^10 \/ 12$/);
  assert.match(await page.textContent('#result'), /答对 4 \/ 5 题/);
  assert.equal(await page.isVisible('#q'), false);

  // Again: a clean sheet from the first question.
  await page.click('#result .qbtn.primary');
  assert.deepEqual(await index(page), [0, '0']);
  assert.equal(await page.locator(`${card} .opt:not([disabled])`).count(), 4);
  assert.equal(await page.textContent('#progress'), '已答 0 / 5');
  assert.deepEqual(page.errors, []);
});

test('a letter key picks its option; handing in with questions left asks once more, unanswered ones score nothing, and a file URL records nothing', async () => {
  const page = await chrome.newPage();
  const calls = [];
  page.on('request', (r) => { if (/\/api\//.test(r.url())) calls.push(r.url()); });
  await page.addInitScript((d) => { window.__SVDATA__ = d; }, paper);
  await page.goto(fileUrl('q.html'));
  await page.waitForSelector(card);
  await page.keyboard.press('b');
  assert.match(await page.getAttribute(`${card} .opt[data-key=B]`, 'class'), /picked right/);
  await page.click('#finish');
  assert.equal(await page.textContent('#finish'), '还有 4 题没答，再点一次交卷');
  assert.equal(await page.isVisible('#result'), false);
  await page.click('#finish');
  assert.equal(await page.textContent('#score'), '2');
  assert.deepEqual(calls, []);
});

test('the global i and the card follow every way of moving', async () => {
  const page = await open(paper);
  const moves = [
    ['#next', 1], ['#next', 2], ['#prev', 1], ['chip 5', 4], ['ArrowLeft', 3], ['ArrowRight', 4], ['ArrowRight', 4],
    ['chip 1', 0],
  ];
  for (const [move, want] of moves) {
    if (move.startsWith('#')) await page.click(move);
    else if (move.startsWith('chip')) await page.click(`#nav .chip:nth-child(${move.split(' ')[1]})`);
    else await page.keyboard.press(move);
    assert.deepEqual(await index(page), [want, String(want)], `after ${move}`);
    assert.equal(await page.locator('#q .card').count(), 1);
  }
  assert.equal(await page.isDisabled('#prev'), true);
});

test('the page saves through svsave fragments with its own control', async () => {
  const page = await open(paper);
  assert.equal(await page.evaluate(() => window.__SVPC__), true);
  await page.click('#nav .chip:nth-child(3)');
  await page.click(`${card} .qbtn.save`);
  assert.equal(await page.evaluate(() => location.hash), '#svsave:2');
  await page.click('#next');
  await page.click(`${card} .qbtn.save`);
  assert.equal(await page.evaluate(() => location.hash), '#svsave:3');
  // Back on a saved question the control says so and offers nothing more.
  await page.click('#prev');
  assert.equal(await page.textContent(`${card} .qbtn.save`), '已加入 ✓');
  assert.equal(await page.isDisabled(`${card} .qbtn.save`), true);
  assert.deepEqual(page.errors, []);
});

test('light and dark follow the system, and a phone gets no sideways scrolling', async () => {
  const looks = {};
  for (const [scheme, width] of [['light', 1000], ['dark', 360]]) {
    const page = await open(paper, { colorScheme: scheme, viewport: { width, height: 740 } });
    await page.waitForSelector(`${card} .katex`);
    looks[scheme] = await page.evaluate(() => {
      const rgb = (c) => c.match(/\d+/g).slice(0, 3).map(Number);
      const lum = (c) => rgb(c).reduce((a, b) => a + b, 0) / 765;
      return {
        body: lum(getComputedStyle(document.body).backgroundColor),
        text: lum(getComputedStyle(document.body).color),
        card: lum(getComputedStyle(document.querySelector('#q .card')).backgroundColor),
        overflow: document.documentElement.scrollWidth - window.innerWidth,
      };
    });
  }
  assert.ok(looks.light.body > 0.9 && looks.light.text < 0.3, JSON.stringify(looks.light));
  assert.ok(looks.dark.body < 0.15 && looks.dark.card < 0.2 && looks.dark.text > 0.8, JSON.stringify(looks.dark));
  assert.equal(looks.dark.overflow, 0);
});

test('a paper without questions, or no paper at all, says so', async () => {
  for (const [doc, text] of [[{ title: '空卷', questions: [] }, '这份试卷是空的'],
    [{ title: 't', questions: [1, 'x', null] }, '这份试卷是空的'], [undefined, '打开失败：没有试卷数据']]) {
    const page = await open(doc);
    await page.waitForSelector('#empty:not([hidden])');
    assert.equal(await page.textContent('#empty'), text);
    assert.equal(await page.isVisible('#bar'), false);
    assert.deepEqual(page.errors, []);
  }
});

test('formula delimiters: display and inline forms, and dollars that are money', async () => {
  const page = await open(paper);
  await page.waitForSelector('#q .card');
  const cases = [
    // text, inline formulas, display formulas, visible text includes
    ['$x^2$ 与 \\(y\\)', 2, 0, null],
    ['$$\\sum_{i=1}^n i$$', 0, 1, null],
    ['\\[a+b\\]', 0, 1, null],
    ['价格 5$ 或 6$ 都行', 0, 0, '价格 5$ 或 6$ 都行'],
    ['$ x $ 不是公式', 0, 0, '$ x $'],
    ['\\$5 和 $a_1*b_1$ 与 *强调*', 1, 0, '$5 和'],
    // Broken TeX shows as written instead of failing the page.
    ['$\\frac{1}{$', 0, 0, '\\frac{1}{'],
  ];
  for (const [text, inline, display, shown] of cases) {
    const got = await page.evaluate((t) => {
      const box = window.SV.md.block(document.createElement('div'), t);
      return {
        inline: box.querySelectorAll('.katex').length - box.querySelectorAll('.katex-display').length,
        display: box.querySelectorAll('.katex-display').length,
        em: box.querySelectorAll('em').length,
        text: box.textContent,
      };
    }, text);
    assert.equal(got.inline, inline, text);
    assert.equal(got.display, display, text);
    if (shown) assert.ok(got.text.includes(shown), `${text} → ${got.text}`);
    if (text.includes('*强调*')) assert.equal(got.em, 1);
  }
  assert.deepEqual(page.errors, []);
});
