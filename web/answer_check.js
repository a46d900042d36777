// Whether an answer counts: the same rules as the program's own checking
// (norm_answer, same_answer, correct_key), so a paper grades alike on a
// phone, in a browser and on the PC.
(function (root) {
  'use strict';

  // Python's str.strip() set: the program trims this way.
  var WS = '\\t\\n\\v\\f\\r\\x1c-\\x1f \\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
  var TRIM = new RegExp('^[' + WS + ']+|[' + WS + ']+$', 'g');
  var DROPPED = new RegExp('[' + WS + '，。、；：？！\\u201c\\u201d\\u2018\\u2019（）()\\[\\]【】《》,.!?;:\'"`]', 'g');

  var JUDGE_TRUE = ['对', '正确', '√', 'T', 't', 'true', 'True', '是', '1'];
  var JUDGE_FALSE = ['错', '错误', '×', 'x', 'X', 'F', 'f', 'false', 'False', '否', '0'];

  function trim(s) {
    return String(s == null ? '' : s).replace(TRIM, '');
  }

  // Full-width ASCII forms (Ａ, １, ％, ＝ …) as the ASCII they stand for: a
  // Chinese input method in full-width mode types them for plain letters.
  function fold_wide(s) {
    return s.replace(/[\uff01-\uff5e]/g, function (c) { return String.fromCharCode(c.charCodeAt(0) - 0xfee0); });
  }

  // "对", "错" or "" for a judge word.
  function judge_value(s) {
    var t = trim(s);
    if (JUDGE_TRUE.indexOf(t) >= 0) return '对';
    if (JUDGE_FALSE.indexOf(t) >= 0) return '错';
    return '';
  }

  // Folded, trimmed, maybe lower-cased, the operators rewritten, the marks
  // removed.
  function reduce(s, lower) {
    var t = trim(fold_wide(String(s == null ? '' : s)));
    if (lower) t = t.toLowerCase();
    return t.replace(/×/g, 'x').replace(/÷/g, '/').replace(DROPPED, '');
  }

  function norm_answer(s) {
    var t = reduce(s, true);
    if (t === '正确' || t === '对' || t === '√') return '对';
    if (t === '错误' || t === '错' || t === 'x') return '错';
    return t;
  }

  var DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;
  var FRACTION = /^([+-]?\d+)\/(\d+)$/;

  // The value of a numeric answer ("3/4", "0.75", "75%", "1e-3"), or null.
  function number_of(s) {
    var t = trim(fold_wide(s)).replace(/[ \u3000]/g, '').replace(/×/g, '*').replace(/÷/g, '/');
    if (t.charAt(t.length - 1) === '%') {
      var before = t.slice(0, -1);
      return DECIMAL.test(before) ? parseFloat(before) / 100 : null;
    }
    var f = FRACTION.exec(t);
    if (f) {
      var den = parseInt(f[2], 10);
      return den === 0 ? null : parseInt(f[1], 10) / den;
    }
    return DECIMAL.test(t) ? parseFloat(t) : null;
  }

  // The option letters A–H a text consists of, each once, sorted; null
  // when it is anything else. Lower case only when upper_only is false.
  function letter_set(s, upper_only) {
    var t = reduce(s, false);
    if (!t) return null;
    var seen = {};
    for (var n = 0; n < t.length; n++) {
      var c = t[n];
      if (!upper_only && c >= 'a' && c <= 'h') c = c.toUpperCase();
      if (!(c >= 'A' && c <= 'H') || seen[c]) return null;
      seen[c] = true;
    }
    return Object.keys(seen).sort().join('');
  }

  function same_answer(reference, answer) {
    if (!trim(reference) || !trim(answer)) return false;
    var x = number_of(reference), y = number_of(answer);
    // Two numbers are decided as numbers: the reduced texts of 1.5 and 15 agree.
    if (x !== null && y !== null) return Math.abs(x - y) < 1e-9;
    var na = norm_answer(reference), nb = norm_answer(answer);
    if (na !== '' && na === nb) return true;
    // Options of a multiple choice, in the order the student picked them.
    var letters = letter_set(reference, true);
    return letters !== null && letters === letter_set(answer, false);
  }

  // q: an online question ({type, answer, ...}).
  function correct_key(q) {
    if (q.type === 'judge') return judge_value(q.answer);
    var c = String(q.answer || '').replace(new RegExp('^[' + WS + ']+'), '').charAt(0);
    return /^[A-Ha-h]$/.test(c) ? c.toUpperCase() : '';
  }

  // The letters of a multiple-choice answer ("ABD", "A、C", "B, D"): two or
  // more distinct option letters at the start, not running on into a word.
  function choice_keys(q) {
    var keys = (q.options || []).map(function (o) { return o[0]; });
    var m = /^\s*([A-H](?:[\s,，、]*[A-H])*)(?![A-Za-z])/.exec(String(q.answer || ''));
    if (!m) return [];
    var letters = m[1].replace(/[^A-H]/g, '').split('');
    var distinct = letters.filter(function (c, n) { return letters.indexOf(c) === n; });
    if (distinct.length !== letters.length) return [];
    for (var n = 0; n < distinct.length; n++)
      if (keys.indexOf(distinct[n]) < 0) return [];
    return distinct.sort();
  }

  function is_multi(q) {
    if (q.type !== 'choice') return false;
    return /多选/.test(q.type_name || '') || choice_keys(q).length > 1;
  }

  // Whether the picked option keys answer q: true, false, or null when the
  // paper gives no answer to check against.
  function check_choice(q, picked) {
    if (!picked.length) return false;
    if (q.type === 'judge') {
      var want = correct_key(q);
      var opt = (q.options || []).filter(function (o) { return o[0] === picked[0]; })[0];
      var got = judge_value(picked[0]) || (opt ? judge_value(opt[1]) : '');
      if (want) return got === want;
      if (!trim(q.answer)) return null;
      return same_answer(q.answer, picked[0]) || (!!opt && same_answer(q.answer, opt[1]));
    }
    if (is_multi(q)) {
      var keys = choice_keys(q);
      if (!keys.length) return trim(q.answer) ? same_answer(q.answer, picked.join('')) : null;
      return picked.slice().sort().join('') === keys.join('');
    }
    var key = correct_key(q);
    if (key) return picked[0] === key;
    return trim(q.answer) ? same_answer(q.answer, picked[0]) : null;
  }

  root.SV = root.SV || {};
  root.SV.check = {
    trim: trim, judge_value: judge_value, norm_answer: norm_answer, same_answer: same_answer,
    correct_key: correct_key, choice_keys: choice_keys, is_multi: is_multi, check_choice: check_choice
  };
})(this);
