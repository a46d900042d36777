// The phone's view of a sync code: the bank, the history and the papers
// the devices share, read-only, searchable. Everything is shown as text.
(function (root) {
  'use strict';
  var ui = root.SV.ui, el = ui.el, clear = ui.clear;
  var PAGE = 100;
  var code = '', key = '', data = { q: [], h: [], p: [] }, tab = 'q', shown = PAGE, busy = false;

  function $(id) { return document.getElementById(id); }

  var message = ui.message;

  function ask_key(text) {
    // A refused key is asked for again, not retried.
    if (text) key = '';
    ui.show_login(code, '同步码 ' + code, text);
  }

  function rows(x) {
    return (Array.isArray(x) ? x : []).filter(function (r) { return r && typeof r === 'object'; })
      .sort(function (a, b) { return (Number(b.t) || 0) - (Number(a.t) || 0); });
  }

  function load() {
    if (busy || !code || !key) return;
    busy = true;
    if ($('lists').hidden) message('加载中…');
    ui.request('GET', '/api/sync?' + ui.query({ code: code, key: key })).then(function (r) {
      busy = false;
      if (r.status === 403) return ask_key('同步密钥不对');
      if (!r.body) return message('加载失败：' + (r.status ? 'HTTP ' + r.status : '连不上服务器'), true);
      if (r.body.ok !== true)
        return message('加载失败' + (ui.str(r.body.message) ? '：' + ui.str(r.body.message) : ''), true);
      $('login').hidden = true;
      message('');
      data = { q: rows(r.body.q), h: rows(r.body.h), p: rows(r.body.p) };
      $('meta').textContent = '同步码 ' + code + ' · 题库 ' + data.q.length + ' 题 · 历史 ' + data.h.length +
        ' 条 · 试卷 ' + data.p.length + ' 份';
      $('lists').hidden = false;
      render();
    });
  }

  var FIELDS = { q: ['q', 'a', 's', 'ty'], h: ['q', 'a'], p: ['title', 'code'] };

  function matches(r, words) {
    var hay = FIELDS[tab].map(function (f) { return ui.str(r[f]); }).join('\n').toLowerCase();
    return words.every(function (w) { return hay.indexOf(w) >= 0; });
  }

  function bank_item(r) {
    var s = ui.str(r.s);
    return el('div', { className: 'item' },
      el('div', { className: 'head' }, ui.str(r.ty) ? el('span', { className: 'badge' }, ui.str(r.ty)) : null,
        el('span', null, ui.fmt_time(r.t))),
      el('div', { className: 'text' }, ui.str(r.q) || ui.str(r.k) || '（无题目）'),
      ui.str(r.a) ? el('div', { className: 'answer' }, ui.str(r.a)) : null,
      s ? el('details', null, el('summary', null, '解析'), el('div', null, s)) : null);
  }

  function history_item(r) {
    return el('div', { className: 'item' },
      el('div', { className: 'head' }, el('span', null, ui.fmt_time(r.t))),
      el('div', { className: 'text' }, ui.str(r.q) || '（无题目）'),
      ui.str(r.a) ? el('div', { className: 'answer' }, ui.str(r.a)) : null);
  }

  function paper_item(r) {
    var c = ui.str(r.code), k = ui.str(r.key);
    return el('div', { className: 'item' },
      el('div', { className: 'head' }, el('span', null, c), el('span', null, ui.fmt_time(r.t))),
      el('div', { className: 'text' }, '《' + (ui.str(r.title) || '未命名') + '》'),
      c ? el('div', null,
        el('a', { href: '/s/' + encodeURIComponent(c), target: '_blank', rel: 'noopener' }, '打开试卷'),
        k ? el('a', { href: '/dash.html?' + ui.query({ code: c, key: k }), target: '_blank', rel: 'noopener' }, '试卷后台') : null)
        : null);
  }

  function render() {
    ['q', 'h', 'p'].forEach(function (t) {
      $('tab-' + t).setAttribute('aria-selected', String(t === tab));
      $('tab-' + t).textContent = { q: '题库', h: '历史', p: '试卷' }[t] + ' ' + data[t].length;
    });
    var words = $('search').value.toLowerCase().split(/\s+/).filter(Boolean);
    var hits = data[tab].filter(function (r) { return matches(r, words); });
    var make = { q: bank_item, h: history_item, p: paper_item }[tab];
    var box = clear($('items'));
    hits.slice(0, shown).forEach(function (r) { box.appendChild(make(r)); });
    $('count').textContent = words.length ? '找到 ' + hits.length + ' 条' : '共 ' + hits.length + ' 条';
    if (!hits.length) box.appendChild(el('div', { className: 'empty' }, words.length ? '没有找到' : '这里还是空的'));
    $('more').hidden = hits.length <= shown;
  }

  document.addEventListener('DOMContentLoaded', function () {
    var ck = ui.login('先填同步码', '先填同步密钥', function (c, k) { code = c; key = k; load(); });
    code = ck.code;
    key = ck.key;
    ['q', 'h', 'p'].forEach(function (t) {
      $('tab-' + t).addEventListener('click', function () { tab = t; shown = PAGE; render(); });
    });
    $('search').addEventListener('input', function () { shown = PAGE; render(); });
    $('more').addEventListener('click', function () { shown += PAGE; render(); });
    $('reload').addEventListener('click', load);
    if (code && key) load(); else ask_key('');
  });
})(this);
