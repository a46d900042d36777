// The paper document as a uniform list of questions, read as leniently as
// the program reads it: options as objects ({label|key, text|t}) or plain
// values, answerMd before answer, missing fields empty.
(function (root) {
  'use strict';
  var trim = root.SV.check.trim;

  var TYPE_NAMES = { choice: '选择题', judge: '判断题', blank: '填空题', short: '简答题' };
  var LETTERS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

  function text_of(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' && isFinite(v)) return String(v);
    return '';
  }

  function number_of(v) {
    if (typeof v === 'number' && isFinite(v)) return v;
    if (typeof v === 'string' && trim(v) !== '' && isFinite(Number(v))) return Number(v);
    return 0;
  }

  function options_of(list) {
    if (!Array.isArray(list)) return [];
    return list.map(function (o, n) {
      var next = n < LETTERS.length ? LETTERS[n] : String(n + 1);
      if (o && typeof o === 'object' && !Array.isArray(o)) {
        var key = trim(text_of(o.label) || text_of(o.key)).toUpperCase();
        return [key || next, trim(text_of(o.text) || text_of(o.t))];
      }
      return [next, trim(text_of(o))];
    });
  }

  function question_of(o) {
    var type = text_of(o.type).toLowerCase();
    var stem = trim(text_of(o.stem));
    var answer = trim(text_of(o.answerMd)) || trim(text_of(o.answer));
    if (type === 'judge' && !answer) {
      if (/（对）|\(对\)/.test(stem)) answer = '正确';
      else if (/（错）|\(错\)/.test(stem)) answer = '错误';
    }
    var options = options_of(o.options);
    if (type === 'judge' && !options.length) options = [['对', '正确'], ['错', '错误']];
    return {
      type: type,
      type_name: text_of(o.typeName) || TYPE_NAMES[type] || '',
      stem: stem,
      options: options,
      answer: answer,
      analysis: trim(text_of(o.analysis)),
      score: number_of(o.score),
      img: trim(text_of(o.img))
    };
  }

  function normalize(doc) {
    var list = doc && Array.isArray(doc.questions) ? doc.questions : [];
    return list.filter(function (o) { return o && typeof o === 'object' && !Array.isArray(o); }).map(question_of);
  }

  function title_of(doc) {
    return trim(text_of(doc && doc.title)) || '在线试卷';
  }

  root.SV.paper = { normalize: normalize, title_of: title_of, text_of: text_of };
})(this);
