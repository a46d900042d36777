// Whether an answer counts: the same rules as the program's own checking
// (norm_answer, same_answer, correct_key), so a paper grades alike on a
// phone, in a browser and on the PC.
(function (root) {
  'use strict';

  // Python's str.strip() set: the program trims this way.
  var WS = '\\t\\n\\v\\f\\r\\x1c-\\x1f \\x85\\xa0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
  var TRIM = new RegExp('^[' + WS + ']+|[' + WS + ']+$', 'g');
  var DROPPED = new RegExp('[' + WS + '\\s\\u3000，。、；：？！\\u201c\\u201d\\u2018\\u2019（）()\\[\\]【】《》,.!?;:\'"`]', 'g');

  var JUDGE_TRUE = ['对', '正确', '√', 'T', 't', 'true', 'True', '是', '1'];
  var JUDGE_FALSE = ['错', '错误', '×', 'x', 'X', 'F', 'f', 'false', 'False', '否', '0'];

  function trim(s) {
    return String(s == null ? '' : s).replace(TRIM, '');
  }

  // "对", "错" or "" for a judge word.
  function judge_value(s) {
    var t = trim(s);
    if (JUDGE_TRUE.indexOf(t) >= 0) return '对';
    if (JUDGE_FALSE.indexOf(t) >= 0) return '错';
    return '';
  }

  function norm_answer(s) {
    var t = trim(s).toLowerCase()
      .replace(/×/g, 'x').replace(/÷/g, '/').replace(/＝/g, '=')
      .replace(DROPPED, '');
    if (t === '正确' || t === '对' || t === '√') return '对';
    if (t === '错误' || t === '错' || t === '×' || t === 'x') return '错';
    return t;
  }

  var DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;
  var FRACTION = /^([+-]?\d+)\/(\d+)$/;

  // The value of a numeric answer, null when it is none, undefined when it
  // ends in "%" with no number before it (then no side is read as a number).
  function number_of(s) {
    var t = s.replace(/[ \u3000]/g, '').replace(/×/g, '*').replace(/÷/g, '/').replace(/＝/g, '=');
    if (t.charAt(t.length - 1) === '%') {
      var before = t.slice(0, -1);
      return DECIMAL.test(before) ? parseFloat(before) / 100 : undefined;
    }
    var f = FRACTION.exec(t);
    if (f) {
      var den = parseInt(f[2], 10);
      return den === 0 ? null : parseInt(f[1], 10) / den;
    }
    return DECIMAL.test(t) ? parseFloat(t) : null;
  }

  function same_answer(reference, answer) {
    var a = trim(reference), b = trim(answer);
    if (!a || !b) return false;
    var x = number_of(a), y = number_of(b);
    if (x !== undefined && y !== undefined && x !== null && y !== null && Math.abs(x - y) < 1e-9) return true;
    var na = norm_answer(a), nb = norm_answer(b);
    return na !== '' && na === nb;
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
      if (!keys.length) return trim(q.answer) ? same_answer(q.answer, picked.slice().sort().join('')) : null;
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
