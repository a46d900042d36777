// The quiz page: one question at a time in the first .card of #q, its index
// in the global i, checked here as it is answered, a score on handing in.
(function (root) {
  'use strict';
  var SV = root.SV, el = SV.ui.el, clear = SV.ui.clear, check = SV.check;

  var doc = null, qs = [], state = [], started = Date.now(), finished = false, code = '';
  var from_file = location.protocol === 'file:';
  // Saved into the PC's bank during this visit (the own save control).
  var saved = {};
  root.i = 0;
  // The PC view: this page offers its own save control.
  if (from_file) root.__SVPC__ = true;

  function $(id) { return document.getElementById(id); }

  function fresh_state() {
    state = qs.map(function () { return { picked: [], text: '', done: false, correct: null, own: false }; });
    started = Date.now();
    finished = false;
  }

  // A paper's pictures come from the web; only the logo may be a local file
  // (the PC puts its own there).
  function safe_image_url(u, local) {
    var re = local ? /^(https?:|file:|data:image\/(png|jpe?g|gif|webp);)/i : /^(https?:|data:image\/(png|jpe?g|gif|webp);)/i;
    return re.test(u) ? u : '';
  }

  function score_text(x) {
    return SV.ui.fmt_num(x);
  }

  // --- the question card ---------------------------------------------------

  function verdict_of(n) {
    var s = state[n];
    if (!s.done) return '';
    return s.correct === true ? 'right' : s.correct === false ? 'wrong' : 'unknown';
  }

  function option_list(n, card) {
    var q = qs[n], s = state[n], multi = check.is_multi(q);
    var want = multi ? check.choice_keys(q) : [check.correct_key(q)].filter(Boolean);
    if (q.type === 'judge') {
      want = q.options.filter(function (o) {
        return want[0] && (check.judge_value(o[0]) || check.judge_value(o[1])) === want[0];
      }).map(function (o) { return o[0]; });
    }
    var box = el('div', { className: 'options' + (multi ? ' multi' : ''), role: multi ? 'group' : 'radiogroup' });
    q.options.forEach(function (o) {
      var key = o[0], picked = s.picked.indexOf(key) >= 0;
      var cls = 'opt' + (picked ? ' picked' : '');
      if (s.done) {
        if (want.indexOf(key) >= 0 || (picked && s.correct === true)) cls += ' right';
        else if (picked && s.correct === false) cls += ' wrong';
      }
      var text = el('span', { className: 'opt-text' });
      SV.md.inline(text, o[1]);
      box.appendChild(el('button', {
        type: 'button', className: cls, disabled: s.done || finished, dataset: { key: key },
        'aria-pressed': picked ? 'true' : 'false',
        onclick: function () { pick(n, key); }
      }, el('span', { className: 'opt-key' }, key), text));
    });
    card.appendChild(box);
    if (multi && !s.done && !finished) {
      card.appendChild(el('div', { className: 'row' },
        el('button', { type: 'button', className: 'qbtn primary submit', onclick: function () { submit_choice(n); } }, '确定'),
        el('span', { className: 'muted' }, '多选题：选好后点「确定」')));
    }
  }

  function text_answer(n, card) {
    var q = qs[n], s = state[n];
    var field = el(q.type === 'short' ? 'textarea' : 'input', {
      className: 'answer-field', value: s.text, disabled: s.done || finished,
      placeholder: q.type === 'short' ? '写下你的答案' : '填写答案', rows: 4,
      oninput: function () { s.text = field.value; }
    });
    if (q.type !== 'short') {
      field.type = 'text';
      field.addEventListener('keydown', function (e) { if (e.key === 'Enter') submit_text(n); });
    }
    card.appendChild(el('div', { className: 'answer-box' }, field,
      s.done || finished ? null : el('button', { type: 'button', className: 'qbtn primary submit', onclick: function () { submit_text(n); } }, '提交')));
  }

  function reveal(n, card) {
    var q = qs[n], s = state[n], v = verdict_of(n);
    var words = {
      right: s.own ? '✓ 按答对计分' : '✓ 回答正确',
      wrong: q.type === 'blank' || q.type === 'short' ? '✗ 与参考答案不一致' : '✗ 回答错误',
      unknown: '这道题没给答案，不计分',
      '': '没有作答'
    };
    var box = el('div', { className: 'reveal ' + (v || 'open') }, el('div', { className: 'verdict' }, words[v]));
    box.appendChild(el('div', { className: 'label' }, '答案'));
    if (q.answer) box.appendChild(SV.md.block(el('div', { className: 'md answer' }), q.answer));
    else box.appendChild(el('div', { className: 'muted' }, '（这道题没给答案）'));
    if (q.analysis) {
      box.appendChild(el('div', { className: 'label' }, '解析'));
      box.appendChild(SV.md.block(el('div', { className: 'md analysis' }), q.analysis));
    }
    // A free answer can be right in other words: the reader decides.
    if ((q.type === 'blank' || q.type === 'short') && q.answer && (s.correct === false || s.own)) {
      box.appendChild(el('div', { className: 'row' }, el('button', {
        type: 'button', className: 'qbtn self-mark', disabled: finished,
        onclick: function () { s.own = !s.own; s.correct = s.own; show(n); }
      }, s.own ? '改回不计分' : '我答对了，按正确计分')));
    }
    card.appendChild(box);
  }

  function card_of(n) {
    var q = qs[n], s = state[n];
    var head = ['第 ' + (n + 1) + ' 题', q.type_name || '题目', score_text(q.score) + ' 分'];
    if (check.is_multi(q) && !/多选/.test(q.type_name)) head.splice(2, 0, '多选');
    var card = el('div', { className: 'card', dataset: { index: String(n) } },
      el('div', { className: 'card-head' }, head.join(' · ')));
    card.appendChild(SV.md.block(el('div', { className: 'md stem' }), q.stem || '（无题干）'));
    var img = safe_image_url(q.img);
    if (img) card.appendChild(el('img', { className: 'qimg', src: img, alt: '题图' }));
    if (q.options.length && q.type !== 'blank' && q.type !== 'short') option_list(n, card);
    else text_answer(n, card);
    card.appendChild(el('div', { className: 'hint', role: 'status' }));
    if (s.done || finished) reveal(n, card);
    if (from_file) {
      card.appendChild(el('div', { className: 'row actions' }, el('button', {
        type: 'button', className: 'qbtn save', disabled: !!saved[n] || !q.stem,
        onclick: function () { save(n); }
      }, saved[n] ? '已加入 ✓' : '＋ 加入题库')));
    }
    return card;
  }

  // --- answering -------------------------------------------------------------

  function pick(n, key) {
    var q = qs[n], s = state[n];
    if (s.done || finished) return;
    if (check.is_multi(q)) {
      var at = s.picked.indexOf(key);
      if (at >= 0) s.picked.splice(at, 1); else s.picked.push(key);
      show(n);
      return;
    }
    s.picked = [key];
    settle(n, check.check_choice(q, s.picked));
  }

  function submit_choice(n) {
    var s = state[n];
    if (!s.picked.length) return hint('先选出你的答案');
    settle(n, check.check_choice(qs[n], s.picked));
  }

  function submit_text(n) {
    var q = qs[n], s = state[n];
    if (s.done || finished) return;
    if (!check.trim(s.text)) return hint('先写你的答案');
    settle(n, q.answer ? check.same_answer(q.answer, s.text) : null);
  }

  function settle(n, correct) {
    state[n].done = true;
    state[n].correct = correct;
    show(n);
  }

  function hint(text) {
    var h = document.querySelector('#q .card .hint');
    if (h) h.textContent = text;
  }

  function save(n) {
    saved[n] = true;
    location.hash = 'svsave:' + n;
    show(n);
  }

  // --- navigation ------------------------------------------------------------

  function show(n) {
    if (!qs.length) return;
    n = Math.max(0, Math.min(qs.length - 1, n));
    var moved = n !== root.i;
    root.i = n;
    disarm();
    var holder = $('q');
    var focused = document.activeElement && holder.contains(document.activeElement);
    clear(holder).appendChild(card_of(n));
    $('result').hidden = true;
    $('bar').hidden = false;
    holder.hidden = false;
    $('prev').disabled = n === 0;
    // On the last question the bar offers handing in only.
    $('next').hidden = n === qs.length - 1;
    nav();
    if (moved) holder.scrollIntoView({ block: 'nearest' });
    if (focused) {
      var f = holder.querySelector('.answer-field:not([disabled]), .opt:not([disabled]), .submit');
      if (f) f.focus();
    }
  }

  function nav() {
    var box = clear($('nav'));
    var answered = 0;
    qs.forEach(function (q, n) {
      if (state[n].done) answered++;
      var v = verdict_of(n);
      box.appendChild(el('button', {
        type: 'button', className: 'chip' + (n === root.i ? ' current' : '') + (v ? ' ' + v : ''),
        'aria-label': '第 ' + (n + 1) + ' 题', onclick: function () { show(n); }
      }, String(n + 1)));
    });
    $('progress').textContent = '已答 ' + answered + ' / ' + qs.length;
  }

  // --- the result ------------------------------------------------------------

  function totals() {
    var got = 0, full = 0, right = 0;
    qs.forEach(function (q, n) {
      full += q.score;
      if (state[n].correct === true) { got += q.score; right++; }
    });
    return { got: got, full: full, right: right };
  }

  function disarm() {
    var btn = $('finish');
    delete btn.dataset.armed;
    btn.textContent = '交卷';
  }

  function finish() {
    var open = state.filter(function (s) { return !s.done; }).length;
    var btn = $('finish');
    if (open && !btn.dataset.armed && !finished) {
      btn.dataset.armed = '1';
      btn.textContent = '还有 ' + open + ' 题没答，再点一次交卷';
      return;
    }
    disarm();
    var first = !finished;
    finished = true;
    var t = totals(), dur = Math.max(1, Math.round((Date.now() - started) / 1000));
    if (first) SV.record.attempt(code, t.got, t.full, dur);
    result(t, dur);
  }

  function result(t, dur) {
    var box = clear($('result'));
    var list = el('ol', { className: 'result-list' });
    qs.forEach(function (q, n) {
      var v = verdict_of(n) || 'open';
      var mark = { right: '✓', wrong: '✗', unknown: '·', open: '—' }[v];
      list.appendChild(el('li', { className: v },
        el('button', { type: 'button', className: 'link', onclick: function () { show(n); } },
          mark + ' 第 ' + (n + 1) + ' 题 · ' + (q.type_name || '题目') + ' · ' +
          score_text(state[n].correct === true ? q.score : 0) + ' / ' + score_text(q.score) + ' 分')));
    });
    box.appendChild(el('div', { className: 'card result-card' },
      el('div', { className: 'label' }, '成绩'),
      el('div', { className: 'score' }, el('span', { id: 'score' }, score_text(t.got)), ' / ' + score_text(t.full)),
      el('div', { className: 'muted' }, '答对 ' + t.right + ' / ' + qs.length + ' 题 · 用时 ' + SV.ui.fmt_dur(dur)),
      list,
      el('div', { className: 'row' },
        el('button', { type: 'button', className: 'qbtn', onclick: function () { show(root.i); } }, '回看题目'),
        el('button', { type: 'button', className: 'qbtn primary', onclick: again }, '重新作答'))));
    $('q').hidden = true;
    $('bar').hidden = true;
    box.hidden = false;
    box.scrollIntoView({ block: 'nearest' });
  }

  function again() {
    fresh_state();
    show(0);
  }

  // --- start -----------------------------------------------------------------

  function empty(text) {
    $('main').hidden = true;
    $('bar').hidden = true;
    var box = $('empty');
    box.textContent = text;
    box.hidden = false;
  }

  function start(d) {
    doc = d;
    qs = SV.paper.normalize(doc);
    var title = SV.paper.title_of(doc);
    document.title = title;
    $('title').textContent = title;
    var full = qs.reduce(function (a, q) { return a + q.score; }, 0);
    $('meta').textContent = qs.length + ' 题 · 共 ' + score_text(full) + ' 分';
    var logo = safe_image_url(SV.paper.text_of(doc.logo).trim(), true);
    if (logo) { $('logo').src = logo; $('logo').hidden = false; }
    if (!qs.length) return empty('这份试卷是空的');
    fresh_state();
    show(0);
  }

  // The service's page may carry the paper inline or leave it to be fetched.
  function load() {
    code = SV.record.paper_code();
    if (root.__SVDATA__ && typeof root.__SVDATA__ === 'object') return Promise.resolve(root.__SVDATA__);
    if (!SV.record.served() || !code) return Promise.reject(new Error('没有试卷数据'));
    return SV.ui.request('GET', '/api/doc?' + SV.ui.query({ code: code })).then(function (r) {
      if (!r.body) throw new Error('服务器返回的不是 JSON');
      if (r.body.ok !== true) throw new Error('链接不存在或已过期');
      var d = r.body.doc;
      if (typeof d === 'string') d = JSON.parse(d);
      if (!d || typeof d !== 'object' || Array.isArray(d)) throw new Error('试卷数据格式不对');
      return d;
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    $('prev').addEventListener('click', function () { show(root.i - 1); });
    $('next').addEventListener('click', function () { show(root.i + 1); });
    $('finish').addEventListener('click', finish);
    document.addEventListener('keydown', function (e) {
      var t = e.target && e.target.tagName;
      if (t === 'INPUT' || t === 'TEXTAREA' || $('q').hidden || !qs.length) return;
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key === 'ArrowLeft') show(root.i - 1);
      else if (e.key === 'ArrowRight') show(root.i + 1);
      else if (/^[a-h]$/i.test(e.key)) {
        // A letter picks that option, as a click on it would.
        var key = e.key.toUpperCase();
        if (qs[root.i].options.some(function (o) { return o[0] === key; }) &&
            document.querySelector('#q .card .opt[data-key="' + key + '"]')) pick(root.i, key);
      }
    });
    load().then(function (d) {
      start(d);
      if (qs.length) SV.record.view(code);
    }, function (e) {
      empty('打开失败：' + e.message);
    });
  });
})(this);
