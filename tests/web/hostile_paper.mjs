// A paper whose every field tries markup, script and javascript: links, and
// the checks that none of it ran: shared by the file-URL and the served page.
import assert from 'node:assert/strict';

const attacks = [
  '<img src=x onerror=window.__pwned=1>',
  '<script>window.__pwned=2</script>',
  '</script><script>window.__pwned=3</script>',
  '[点我](javascript:window.__pwned=4)',
  '<a href="javascript:window.__pwned=5">链接</a>',
  '$\\href{javascript:window.__pwned=6}{公式链接}$',
  '<svg onload=window.__pwned=7>',
  '<iframe srcdoc="<script>parent.__pwned=8</script>"></iframe>',
  '<javascript:window.__pwned=9>',
  '[x](JaVaScRiPt:window.__pwned=10) ![p](javascript:window.__pwned=11)',
  '\u2028\u2029 &lt;b&gt; &amp;',
].join('\n\n');

export const hostile = {
  title: '<img src=x onerror=window.__pwned=20></script>\u2028<script>window.__pwned=21</script>',
  logo: 'javascript:window.__pwned=22',
  questions: [
    { type: 'choice', typeName: '<b onmouseover=window.__pwned=23>选择题</b>', stem: attacks, score: 1,
      options: [{ label: 'A', text: attacks }, { label: '<img src=x onerror=window.__pwned=24>', text: 'b' }],
      answer: 'A', answerMd: attacks, analysis: attacks, img: 'javascript:window.__pwned=25' },
    { type: 'blank', stem: attacks, score: 1, answer: attacks, analysis: attacks },
    { type: 'short', stem: '![本机文件](file:///etc/hostname)', score: 1, img: 'file:///etc/hostname' },
  ],
};

// Goes through the paper as a reader would, then checks nothing of it ran
// and the markup shows as text.
export async function exerciseAndCheck(page) {
  await page.waitForSelector('#q .card');
  const scripts = await page.evaluate(() => document.scripts.length);
  await page.click('#q .card .opt >> nth=0');
  await page.hover('#q .card .card-head');
  // Every link the paper made, clicked: none may lead anywhere but http(s).
  for (const a of await page.locator('#q a').all()) await a.click({ modifiers: ['Control'] }).catch(() => {});
  await page.click('#next');
  await page.fill('#q .card .answer-field', 'x');
  await page.click('#q .card .submit');
  await page.click('#next');
  await page.waitForTimeout(300);

  const seen = await page.evaluate(() => ({
    pwned: window.__pwned,
    handlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name))).length,
    frames: document.querySelectorAll('iframe, object, embed, svg:not(.katex svg)').length,
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href).filter((h) => !/^https?:/.test(h)),
    images: [...document.querySelectorAll('img')].map((i) => i.getAttribute('src')).filter((s) => s && !/^https?:/.test(s)),
    scripts: document.scripts.length,
    title: document.getElementById('title').textContent,
  }));
  assert.equal(seen.pwned, undefined);
  assert.equal(seen.handlers, 0);
  assert.equal(seen.frames, 0);
  assert.deepEqual(seen.links, []);
  assert.deepEqual(seen.images, []);
  assert.equal(seen.scripts, scripts);
  assert.equal(seen.title, hostile.title);
  assert.equal(page.context().pages().length, 1);

  await page.click('#nav .chip:nth-child(1)');
  const stem = await page.textContent('#q .card .stem');
  for (const piece of ['<img src=x onerror=window.__pwned=1>', '<script>window.__pwned=2</script>', '<svg onload=', '<b> &']) {
    assert.ok(stem.includes(piece), `stem shows ${piece}`);
  }
  assert.deepEqual(page.errors, []);
}
