// What the quiz page tells the service when it is served by it: a view on
// opening and an attempt on handing in, under a random id this browser keeps.
// Opened from a file (the PC's own view) it tells nothing.
(function (root) {
  'use strict';

  function served() {
    return location.protocol === 'http:' || location.protocol === 'https:';
  }

  // The paper code of a "/s/<code>" page (or one opened with ?code=).
  function paper_code() {
    var m = /\/s\/([A-Za-z0-9]{5,12})(?:[/?#]|$)/.exec(location.pathname);
    if (m) return m[1].toLowerCase();
    var c = new URLSearchParams(location.search).get('code') || '';
    return /^[A-Za-z0-9]{5,12}$/.test(c) ? c.toLowerCase() : '';
  }

  function random_hex(bytes) {
    var a = new Uint8Array(bytes);
    root.crypto.getRandomValues(a);
    return Array.prototype.map.call(a, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  }

  var memory_uid = '';
  function uid() {
    try {
      var v = root.localStorage.getItem('sv_uid');
      if (!v) {
        v = 'u' + random_hex(8);
        root.localStorage.setItem('sv_uid', v);
      }
      return v;
    } catch (e) {
      // Storage off (private mode): one id for this page's life.
      if (!memory_uid) memory_uid = 'u' + random_hex(8);
      return memory_uid;
    }
  }

  // "Android · Chrome", "iPhone · 微信", "Windows · Edge" …
  function device(ua) {
    ua = ua || navigator.userAgent || '';
    var os = /HarmonyOS|OpenHarmony/.test(ua) ? 'HarmonyOS'
      : /Android/.test(ua) ? 'Android'
      : /iPhone/.test(ua) ? 'iPhone'
      : /iPad/.test(ua) ? 'iPad'
      : /Windows/.test(ua) ? 'Windows'
      : /Mac OS X|Macintosh/.test(ua) ? 'macOS'
      : /CrOS/.test(ua) ? 'ChromeOS'
      : /Linux/.test(ua) ? 'Linux' : '其他';
    var browser = /MicroMessenger/.test(ua) ? '微信'
      : /\bQQ\//.test(ua) ? 'QQ'
      : /DingTalk/.test(ua) ? '钉钉'
      : /Edg(e|A|iOS)?\//.test(ua) ? 'Edge'
      : /OPR\//.test(ua) ? 'Opera'
      : /Firefox\/|FxiOS/.test(ua) ? 'Firefox'
      : /UCBrowser/.test(ua) ? 'UC'
      : /HuaweiBrowser/.test(ua) ? '华为浏览器'
      : /MiuiBrowser/.test(ua) ? '小米浏览器'
      : /Chrome\/|CriOS/.test(ua) ? 'Chrome'
      : /Safari\//.test(ua) ? 'Safari' : '浏览器';
    return os + ' · ' + browser;
  }

  function post(path, body) {
    if (!served() || !body.code) return Promise.resolve(null);
    return root.SV.ui.request('POST', path, body);
  }

  function view(code) {
    return post('/api/view', { code: code, uid: uid() });
  }

  function attempt(code, score, total, dur) {
    return post('/api/attempt', { code: code, uid: uid(), device: device(), score: score, total: total, dur: dur });
  }

  root.SV.record = { served: served, paper_code: paper_code, uid: uid, device: device, view: view, attempt: attempt };
})(this);
