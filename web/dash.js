// A paper's dashboard: who opened and answered it, asked for with the
// owner key. Everything the service sends is shown as text.
(function (root) {
  'use strict';
  var ui = root.SV.ui, el = ui.el, clear = ui.clear;
  var code = '', key = '', busy = false, timer = 0;

  function $(id) { return document.getElementById(id); }

  var message = ui.message;

  function ask_key(text) {
    // A refused key is asked for again, not retried.
    if (text) key = '';
    ui.show_login(code, '试卷 ' + code, text);
  }

  function load() {
    if (busy || !code || !key) return;
    busy = true;
    if ($('board').hidden) message('加载中…');
    $('reload').disabled = true;
    ui.request('GET', '/api/dash?' + ui.query({ code: code, key: key })).then(function (r) {
      busy = false;
      $('reload').disabled = false;
      if (r.status === 403) return ask_key('作者密钥不对');
      if (!r.body) return message('加载失败：' + (r.status ? 'HTTP ' + r.status : '连不上服务器'), true);
      if (r.body.ok !== true) {
        if (r.body.message === 'no doc') return message('找不到这份试卷', true);
        return message('加载失败' + (ui.str(r.body.message) ? '：' + ui.str(r.body.message) : ''), true);
      }
      $('login').hidden = true;
      message('');
      show(r.body);
    });
  }

  function num(x) { return ui.fmt_num(x); }

  function stat(name, value) {
    return el('div', { className: 'stat' }, el('div', { className: 'name' }, name), el('div', { className: 'value' }, value));
  }

  function show(d) {
    var s = d.summary && typeof d.summary === 'object' ? d.summary : {};
    var title = ui.str(d.title);
    var total = d.total == null || d.total === '' ? '-' : num(d.total);
    document.title = '试卷后台' + (title ? ' · ' + title : '');
    $('title').textContent = title ? '《' + title + '》' : '试卷后台';
    $('meta').textContent = '共 ' + num(d.questions) + ' 题 · 浏览 ' + num(s.views) + ' · 作答 ' +
      num(s.users) + ' 人 / ' + num(s.attempts) + ' 次 · code ' + code;
    clear($('cards')).append(
      stat('浏览量', num(s.views)), stat('访客', num(s.visitors)), stat('作答人数', num(s.users)),
      stat('作答次数', num(s.attempts)), stat('平均分', num(s.avgScore) + ' / ' + total),
      stat('平均用时', ui.fmt_dur(s.avgDur)));
    users(Array.isArray(d.users) ? d.users : []);
    recent(Array.isArray(d.recent) ? d.recent : [], total);
    $('board').hidden = false;
  }

  function head(names) {
    return el('thead', null, el('tr', null, names.map(function (n) { return el('th', null, n); })));
  }

  function users(list) {
    var body = el('tbody');
    list.forEach(function (u) {
      if (!u || typeof u !== 'object') return;
      var uid = ui.str(u.uid), ex = u.ex === true;
      body.appendChild(el('tr', { className: ex ? 'is-excluded' : '' },
        el('td', null, uid || '-', ex ? el('span', { className: 'excluded' }, '(已排除)') : null,
          el('div', { className: 'sub' }, ui.str(u.device))),
        el('td', null, num(u.count)), el('td', null, ui.fmt_time(u.first)), el('td', null, ui.fmt_time(u.last)),
        el('td', null, num(u.avg)), el('td', null, num(u.best)), el('td', null, ui.fmt_dur(u.avgDur)),
        el('td', null, uid ? el('button', {
          type: 'button', className: 'qbtn small exclude',
          onclick: function (e) { exclude(uid, !ex, e.target); }
        }, ex ? '取消排除' : '排除') : null)));
    });
    if (!body.firstChild) body.appendChild(el('tr', null, el('td', { colSpan: 8, className: 'muted' }, '还没有人作答')));
    clear($('users')).append(head(['设备', '次数', '首次', '最近', '平均分', '最高', '平均用时', '']), body);
  }

  function recent(list, paper_total) {
    var body = el('tbody');
    list.slice(0, 30).forEach(function (a) {
      if (!a || typeof a !== 'object') return;
      var total = a.total != null && a.total !== '' ? num(a.total) : paper_total;
      body.appendChild(el('tr', null, el('td', null, ui.fmt_time(a.t)), el('td', null, ui.str(a.d) || '-'),
        el('td', null, num(a.score) + ' / ' + total), el('td', null, ui.fmt_dur(a.dur))));
    });
    if (!body.firstChild) body.appendChild(el('tr', null, el('td', { colSpan: 4, className: 'muted' }, '还没有人作答')));
    clear($('recent')).append(head(['时间', '设备', '得分', '用时']), body);
  }

  function exclude(uid, ex, button) {
    button.disabled = true;
    ui.request('POST', '/api/dash/exclude', { code: code, key: key, uid: uid, ex: ex }).then(function (r) {
      button.disabled = false;
      if (r.status === 403) return ask_key('作者密钥不对');
      if (!r.body || r.body.ok !== true)
        return message('操作失败' + (r.body && ui.str(r.body.message) ? '：' + ui.str(r.body.message) : ''), true);
      load();
    });
  }

  function auto() {
    clearInterval(timer);
    if ($('auto').checked) timer = setInterval(load, 20000);
  }

  document.addEventListener('DOMContentLoaded', function () {
    var ck = ui.login('先填试卷 code', '先填作者密钥', function (c, k) { code = c; key = k; load(); });
    code = ck.code;
    key = ck.key;
    $('reload').addEventListener('click', load);
    $('auto').addEventListener('change', auto);
    auto();
    if (code && key) load(); else ask_key('');
  });
})(this);
