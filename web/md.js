// Paper text (outside input) as HTML: Markdown without raw HTML, links only
// to safe schemes (markdown-it's own check), formulas by KaTeX without
// trust, so nothing in a paper can run script in the page.
(function (root) {
  'use strict';

  var md = root.markdownit({ html: false, linkify: false, typographer: false, breaks: true });

  function katex_html(tex, display) {
    try {
      return root.katex.renderToString(tex, {
        displayMode: display, throwOnError: false, trust: false, strict: 'ignore', output: 'htmlAndMathml'
      });
    } catch (e) {
      return '<code>' + md.utils.escapeHtml(tex) + '</code>';
    }
  }

  // $$…$$ and \[…\] as display formulas, \(…\) and $…$ inline. A lone $ is a
  // formula only as "$x$" (no blank inside either dollar, no digit right
  // after the closing one), so "5$ and 6$" stays text.
  function math(state, silent) {
    var src = state.src, pos = state.pos, max = state.posMax;
    var kinds = [['$$', '$$', true], ['\\[', '\\]', true], ['\\(', '\\)', false], ['$', '$', false]];
    for (var n = 0; n < kinds.length; n++) {
      var open = kinds[n][0], close = kinds[n][1], display = kinds[n][2];
      if (src.substr(pos, open.length) !== open) continue;
      var start = pos + open.length, end = start;
      for (;;) {
        end = src.indexOf(close, end);
        if (end < 0 || end + close.length > max) return false;
        if (open !== '$') break;
        if (end === start || /\s/.test(src[start])) return false;
        if (src[end - 1] === '\\' || /\s/.test(src[end - 1])) { end++; continue; }
        if (/[0-9]/.test(src[end + 1] || '')) return false;
        break;
      }
      var tex = src.slice(start, end);
      if (!tex.trim()) return false;
      if (!silent) {
        var token = state.push('math', '', 0);
        token.content = tex;
        token.meta = { display: display };
      }
      state.pos = end + close.length;
      return true;
    }
    return false;
  }
  md.inline.ruler.before('escape', 'math', math);
  md.renderer.rules.math = function (tokens, idx) {
    return katex_html(tokens[idx].content.trim(), tokens[idx].meta.display);
  };

  // Links leave the paper in a tab of their own.
  var link_open = md.renderer.rules.link_open || function (tokens, idx, options, env, self) {
    return self.renderToken(tokens, idx, options);
  };
  md.renderer.rules.link_open = function (tokens, idx, options, env, self) {
    tokens[idx].attrSet('target', '_blank');
    tokens[idx].attrSet('rel', 'noopener noreferrer');
    return link_open(tokens, idx, options, env, self);
  };

  function block(el, text) {
    el.innerHTML = md.render(String(text || ''));
    return el;
  }

  function inline(el, text) {
    el.innerHTML = md.renderInline(String(text || ''));
    return el;
  }

  root.SV = root.SV || {};
  root.SV.md = { block: block, inline: inline };
})(this);
