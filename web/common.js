// Small helpers of the web pages: DOM built from text (never from service
// or paper text as HTML), the service's JSON requests, time formats.
(function (root) {
  'use strict';

  // el('div', {className: 'x', onclick: f}, 'text', child, …): strings
  // become text nodes.
  function el(tag, props) {
    var node = document.createElement(tag);
    if (props) {
      Object.keys(props).forEach(function (k) {
        var v = props[k];
        if (v == null || v === false) return;
        if (k.slice(0, 2) === 'on') node.addEventListener(k.slice(2), v);
        else if (k === 'dataset') Object.keys(v).forEach(function (d) { node.dataset[d] = v[d]; });
        else if (k in node && k !== 'list') node[k] = v;
        else node.setAttribute(k, v === true ? '' : v);
      });
    }
    for (var n = 2; n < arguments.length; n++) append(node, arguments[n]);
    return node;
  }

  function append(node, child) {
    if (child == null || child === false) return;
    if (Array.isArray(child)) child.forEach(function (c) { append(node, c); });
    else node.appendChild(typeof child === 'object' ? child : document.createTextNode(String(child)));
  }

  function clear(node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  }

  // {status, body}: status 0 when the service was not reached, body null
  // when the answer was not JSON.
  function request(method, path, body) {
    var init = { method: method, headers: {}, cache: 'no-store' };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json; charset=utf-8';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (r) {
      return r.text().then(function (t) {
        var parsed = null;
        try { parsed = JSON.parse(t); } catch (e) { parsed = null; }
        if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) parsed = null;
        return { status: r.status, body: parsed };
      });
    }, function () { return { status: 0, body: null }; });
  }

  function query(params) {
    return Object.keys(params).map(function (k) {
      return encodeURIComponent(k) + '=' + encodeURIComponent(params[k]);
    }).join('&');
  }

  function pad(n) { return n < 10 ? '0' + n : String(n); }

  // Milliseconds as local "MM-DD HH:MM"; "-" for none.
  function fmt_time(ms) {
    var v = Number(ms);
    if (!v || !isFinite(v)) return '-';
    var d = new Date(v);
    return pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  // Seconds as "59 秒" or "1 分 0 秒"; "-" for none.
  function fmt_dur(s) {
    var v = Math.floor(Number(s));
    if (!isFinite(v) || v <= 0) return '-';
    if (v < 60) return v + ' 秒';
    return Math.floor(v / 60) + ' 分 ' + (v % 60) + ' 秒';
  }

  // A score as the service gives it: at most one decimal, "0" when missing.
  function fmt_num(x) {
    var v = Number(x);
    if (!isFinite(v)) return '0';
    return String(Math.round(v * 10) / 10);
  }

  function str(x) {
    return typeof x === 'string' ? x : typeof x === 'number' && isFinite(x) ? String(x) : '';
  }

  // code and key of a page opened as ?code=&key= or #code.
  function code_and_key() {
    var p = new URLSearchParams(location.search);
    var code = (p.get('code') || '').trim();
    if (!code) {
      var hash = location.hash.replace(/^#/, '');
      try { hash = decodeURIComponent(hash); } catch (e) { /* a stray % stays as typed */ }
      code = hash.trim();
    }
    return { code: code, key: (p.get('key') || '').trim() };
  }

  // The page's one status line (#msg): a note, or an error in red.
  function message(text, error) {
    var m = document.getElementById('msg');
    m.textContent = text;
    m.className = 'msg' + (error ? ' error' : '');
    m.hidden = !text;
  }

  // The code-and-key form (#login); the code field only while there is no
  // code. `meta` names what is being opened until its data arrives.
  function show_login(code, meta, error) {
    var $ = function (id) { return document.getElementById(id); };
    $('login').hidden = false;
    $('code-row').hidden = !!code;
    if (code && !$('meta').textContent) $('meta').textContent = meta;
    if (error) message(error, true);
    (code ? $('key') : $('code')).focus();
  }

  // The code and key the page was opened with, then those typed into the
  // form: `ready(code, key)` runs when both are there, else the form says
  // which one is missing.
  function login(missing_code, missing_key, ready) {
    var $ = function (id) { return document.getElementById(id); };
    var ck = code_and_key(), code = ck.code.toLowerCase();
    $('login').addEventListener('submit', function (e) {
      e.preventDefault();
      if (!code) code = $('code').value.trim().toLowerCase();
      var key = $('key').value.trim();
      if (!code) return message(missing_code, true);
      if (!key) return message(missing_key, true);
      ready(code, key);
    });
    return { code: code, key: ck.key };
  }

  root.SV = root.SV || {};
  root.SV.ui = {
    el: el, clear: clear, request: request, query: query, message: message, show_login: show_login, login: login,
    fmt_time: fmt_time, fmt_dur: fmt_dur, fmt_num: fmt_num, str: str, code_and_key: code_and_key
  };
})(this);
