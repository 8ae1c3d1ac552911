// The tournament page's script: sorting, filtering and the board replay. Every figure is in
// the page already; this only draws what the record holds.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('kv-data').textContent);
  var $ = function (id) { return document.getElementById(id); };

  function text(tag, s, attrs) {
    var e = document.createElement(tag);
    if (s !== undefined && s !== null) e.textContent = s;
    for (var k in attrs || {}) e.setAttribute(k, attrs[k]);
    return e;
  }
  // Text with engine names in it, each isolated (<bdi>) so that a name's own direction marks
  // stay inside it: strings as they are, {name: i} for engine i.
  function fill(e, parts) {
    e.textContent = '';
    parts.forEach(function (p) {
      e.appendChild(typeof p === 'string' ? document.createTextNode(p)
                                          : text('bdi', data.engines[p.name], { class: 'engine' }));
    });
    return e;
  }

  // Tables: a click on a heading sorts by that column (numbers by their data-v, else text).
  // Enter or Space on a focused element acts as a click: headings and game rows are reached
  // by Tab too.
  function clickable(e) {
    e.tabIndex = 0;
    e.addEventListener('keydown', function (ev) {
      if (ev.target !== e || (ev.key !== 'Enter' && ev.key !== ' ')) return;
      ev.preventDefault();
      ev.stopPropagation();
      e.click();
    });
  }

  function sortable(table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, col) {
      clickable(th);
      th.addEventListener('click', function () {
        var desc = th.classList.contains('asc');
        Array.prototype.forEach.call(heads, function (h) { h.classList.remove('asc', 'desc'); });
        th.classList.add(desc ? 'desc' : 'asc');
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = a.cells[col], y = b.cells[col];
          var vx = x.dataset.v, vy = y.dataset.v, c;
          if (vx !== undefined && vy !== undefined) c = parseFloat(vx) - parseFloat(vy);
          else c = x.textContent.localeCompare(y.textContent);
          return desc ? -c : c;
        });
        rows.forEach(function (r) { body.appendChild(r); });
      });
    });
  }

  // The game list.
  // By the ending's value: [key, name, whether the game has a result].
  var ending = data.endings;
  function resultToken(g) {
    if (!ending[g[4]][2]) return '*';
    return g[3] === 0 ? '1-0' : g[3] === 1 ? '0-1' : '1/2-1/2';
  }
  // The engine at fault, and the limit that ended a crashed engine (memory, disk), as parts
  // for fill.
  function culprit(g) {
    var who = g[5] >= 0 ? [{ name: g[5] === 0 ? g[1] : g[2] }] : [];
    if (g[8]) who = who.concat(who.length ? [', ' + g[8]] : [g[8]]);
    return who.length ? [' ('].concat(who, [')']) : [];
  }
  // The list shows the games that pass the filters, sorted as asked, a page at a time.
  var kPage = 500;
  function fillList() {
    var table = $('game-list'), body = table.tBodies[0];
    var en = $('f-engine'), ed = $('f-ending');
    data.engines.forEach(function (n, i) { en.appendChild(text('option', n, { value: i })); });
    ending.forEach(function (e) {
      ed.appendChild(text('option', e[1], { value: e[0], lang: 'zh-CN' }));
    });
    var shownText = function (parts) {
      return parts.map(function (p) { return typeof p === 'string' ? p : data.engines[p.name]; }).join('');
    };
    // Per column: what a cell shows (text, or parts for fill), and what it sorts by.
    var columns = [
      function (g) { return g[0]; },
      function (g) { return [{ name: g[1] }]; },
      function (g) { return [{ name: g[2] }]; },
      function (g) { return resultToken(g); },
      function (g) { return [ending[g[4]][1]].concat(culprit(g)); },
      function (g) { return g[6]; }];
    var sortKey = function (c, g) {
      var v = c(g);
      return Array.isArray(v) ? shownText(v) : v;
    };
    var order = { col: 0, desc: false, asked: false }, shown = kPage, rows = data.games;
    // The list as an address has it (a reload of a running tournament keeps it).
    listApply = function (h) {
      en.value = h.engine !== undefined && data.engines[+h.engine] !== undefined ? h.engine : '';
      ed.value = '';
      ending.forEach(function (e) { if (e[0] === h.ending) ed.value = h.ending; });
      var col = parseInt(h.sort, 10);
      order.asked = col >= 0 && col < columns.length;
      order.col = order.asked ? col : 0;
      order.desc = order.asked && h.desc === '1';
      shown = +h.shown > kPage ? Math.floor(+h.shown / kPage) * kPage : kPage;
    };
    listState = function () {
      return { engine: en.value, ending: ed.value, sort: order.col, desc: order.desc ? 1 : 0,
               asked: order.asked, shown: shown };
    };
    listApply(state);
    function row(g) {
      var tr = document.createElement('tr');
      tr.dataset.game = g[0];
      columns.forEach(function (c, i) {
        var v = c(g), td = Array.isArray(v) ? fill(text('td'), v) : text('td', String(v));
        if (i === 4) td.lang = 'zh-CN';
        tr.appendChild(td);
      });
      var log = document.createElement('td');
      if (g[7]) log.appendChild(text('a', 'log', { href: g[7] }));
      tr.appendChild(log);
      if (!data.replays[g[0]]) tr.className = 'nomoves';
      else clickable(tr);
      return tr;
    }
    function render() {
      var e = en.value === '' ? -1 : +en.value, k = ed.value;
      rows = data.games.filter(function (g) {
        return (e < 0 || g[1] === e || g[2] === e) && (k === '' || ending[g[4]][0] === k);
      });
      var key = columns[order.col];
      rows.sort(function (a, b) {
        var x = sortKey(key, a), y = sortKey(key, b);
        var c = typeof x === 'number' ? x - y : String(x).localeCompare(String(y));
        if (c === 0) c = a[0] - b[0];
        return order.desc ? -c : c;
      });
      var frag = document.createDocumentFragment();
      rows.slice(0, shown).forEach(function (g) { frag.appendChild(row(g)); });
      body.textContent = '';
      body.appendChild(frag);
      $('f-count').textContent = rows.length + ' of ' + data.games.length + ' games' +
        (rows.length > shown ? ', the first ' + shown + ' shown' : '');
      $('f-more').hidden = rows.length <= shown;
      Array.prototype.forEach.call(table.tHead.rows[0].cells, function (h, col) {
        h.classList.toggle('asc', order.asked && col === order.col && !order.desc);
        h.classList.toggle('desc', order.asked && col === order.col && order.desc);
      });
      address();
    }
    en.addEventListener('change', function () { shown = kPage; render(); });
    ed.addEventListener('change', function () { shown = kPage; render(); });
    $('f-more').addEventListener('click', function () { shown += kPage; render(); });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, col) {
      if (col >= columns.length) return;
      clickable(th);
      th.addEventListener('click', function () {
        order.desc = order.col === col ? !order.desc : false;
        order.col = col;
        order.asked = true;
        render();
      });
    });
    listRender = render;
    render();
    body.addEventListener('click', function (ev) {
      if (ev.target.tagName === 'A') return;
      var tr = ev.target.closest('tr');
      if (tr && data.replays[tr.dataset.game]) open(+tr.dataset.game, 0, -1);
    });
  }

  // The replay. Squares as the record writes them: row letter A..L, column digit 0..4.
  var game = null;  // {n, boards: [60 codes after k moves], moves, ...}
  var at = 0, view = -1, timer = null;
  function sq(s) { return (s.charCodeAt(0) - 65) * 5 + (s.charCodeAt(1) - 48); }
  function name(i) { return String.fromCharCode(65 + Math.floor(i / 5)) + (i % 5); }

  // Positions from the record's moves and results, as the referee applied them.
  function build(n) {
    var r = data.replays[n];
    var board = [], i;
    for (i = 0; i < 60; i++) board.push(r.b.charCodeAt(i) - 77);
    var boards = [board.slice()], moves = [], taken = [[]];
    for (i = 0; i * 5 < r.m.length; i++) {
      var m = r.m.substr(i * 5, 5);
      var from = sq(m.substr(0, 2)), to = sq(m.substr(2, 2)), res = +m[4];
      var lost = taken[taken.length - 1].slice();
      var mover = board[from], target = board[to];
      if (res === 0) { lost.push(mover); board[from] = 0; }
      else if (res === 1) { if (target) lost.push(target); board[to] = mover; board[from] = 0; }
      else if (res === 2) { lost.push(mover, target); board[from] = 0; board[to] = 0; }
      else { board[to] = mover; board[from] = 0; }
      moves.push({ side: i % 2, from: from, to: to, result: res, ms: r.t ? r.t[i] : 0 });
      boards.push(board.slice());
      taken.push(lost);
    }
    return { n: n, boards: boards, moves: moves, taken: taken, clocks: r.c || null, disclosed: r.d };
  }

  function tileClass(code) { return code > 0 ? 't' + code : 'tm' + (-code); }

  // What square `i` shows in the current view: the signed code, or 'down' for a hidden piece.
  function shown(code, i) {
    if (code === 0 || view < 0) return code;
    var own = view === 0 ? code > 0 : code < 0;
    if (own) return code;
    var opp = 1 - view;
    // The opponent's flag, once disclosed, is shown where it stands.
    if (Math.abs(code) === 12 && game.disclosed[opp] > 0 && at >= game.disclosed[opp]) return code;
    return 'down';
  }

  // Time left to the millisecond, as the record has it: a clock with 0.4 s left never reads 0.
  function clock(ms) {
    ms = Math.max(0, Math.round(ms));
    var s = Math.floor(ms / 1000);
    return Math.floor(s / 60) + ':' + ('0' + s % 60).slice(-2) + '.' + ('00' + ms % 1000).slice(-3);
  }

  function draw() {
    var b = $('board');
    while (b.firstChild) b.removeChild(b.firstChild);
    var board = game.boards[at];
    var last = at > 0 ? game.moves[at - 1] : null;
    for (var i = 0; i < 60; i++) {
      var r = Math.floor(i / 5), c = i % 5;
      var code = board[i], s = shown(code, i);
      var marked = last && (i === last.from || i === last.to);
      if (code === 0 && !marked) continue;
      var d = document.createElement('div');
      d.className = 'sq';
      d.style.left = (6 + 72 * c) + 'px';
      d.style.top = (7 + 48 * r) + 'px';
      d.dataset.sq = name(i);
      d.dataset.piece = String(s);
      if (s === 'down') d.classList.add(code > 0 ? 'down0' : 'down1');
      else if (s !== 0) d.classList.add(tileClass(s));
      if (s !== 0 && s !== 'down') d.title = data.faces[Math.abs(s)];
      if (last && i === last.from) d.classList.add('from');
      if (last && i === last.to) {
        d.classList.add('to');
        if (last.result !== 3) d.classList.add('fight');
      }
      b.appendChild(d);
    }
    b.dataset.move = at;
    b.dataset.view = view;
    var list = $('v-moves').children;
    for (var k = 0; k < list.length; k++) list[k].classList.toggle('cur', k === at - 1);
    if (at > 0 && list[at - 1]) list[at - 1].scrollIntoView({ block: 'nearest' });
    var status = ['Move ' + at + ' of ' + game.moves.length];
    if (last) status.push(': ' + moveText(at, last));
    // How the game ended, at its last move.
    var g = game.row, end = at === game.moves.length;
    if (end) status = status.concat(['. ', ending[g[4]][1]], culprit(g), [', ' + resultToken(g)]);
    fill($('v-status'), status);
    $('v-status').dataset.ended = end ? ending[g[4]][0] : '';
    // Clocks: time left after these moves, where the record has the times.
    var ck = $('v-clocks');
    ck.textContent = '';
    if (game.clocks) {
      var left = [game.clocks[0] * 1000, game.clocks[1] * 1000];
      for (var j = 0; j < at; j++) left[game.moves[j].side] -= game.moves[j].ms;
      // A loss on time: the loser's clock ran out on the move it never made.
      if (end && ending[g[4]][0] === 'time' && g[5] >= 0) left[g[5]] = 0;
      [0, 1].forEach(function (s) {
        ck.appendChild(text('span', data.sides[s] + ' ' + clock(left[s]), { lang: 'zh-CN', 'data-ms': left[s] }));
      });
    }
    // Pieces taken: the side's own face up, the opponent's face down in a side's view.
    var tk = $('v-taken');
    tk.textContent = '';
    [0, 1].forEach(function (s) {
      var row = text('div', data.sides[s] + ' lost: ', { class: 'taken', lang: 'zh-CN' });
      game.taken[at].forEach(function (code) {
        if ((code > 0 ? 0 : 1) !== s) return;
        var t = text('span', null, { class: 'tile' });
        var hidden = view >= 0 && s !== view;
        t.className = 'tile ' + (hidden ? (code > 0 ? 'down0' : 'down1') : tileClass(code));
        t.dataset.piece = hidden ? 'down' : String(code);
        row.appendChild(t);
      });
      tk.appendChild(row);
    });
    address();
  }

  function moveText(n, m) {
    return n + '-' + data.sides[m.side] + ': ' + name(m.from) + name(m.to) + ' 结果:' + m.result;
  }

  function open(n, move, v) {
    stop();
    game = build(n);
    game.row = data.games.filter(function (x) { return x[0] === n; })[0];
    view = v;
    $('v-view').value = String(v);
    at = Math.max(0, Math.min(move, game.moves.length));
    var g = data.games.filter(function (x) { return x[0] === n; })[0];
    fill($('v-title'), ['Game ' + n + ': ', { name: g[1] }, ' vs ', { name: g[2] },
                        ', ' + resultToken(g)]);
    var ol = $('v-moves');
    ol.textContent = '';
    game.moves.forEach(function (m, i) {
      var li = text('li', moveText(i + 1, m));
      li.addEventListener('click', function () { go(i + 1); });
      ol.appendChild(li);
    });
    $('viewer').hidden = false;
    draw();
    $('viewer').scrollIntoView();
  }

  function go(n) {
    if (!game) return;
    at = Math.max(0, Math.min(n, game.moves.length));
    draw();
  }
  function stop() {
    if (timer) clearInterval(timer);
    timer = null;
    $('b-play').textContent = 'play';
  }
  function play() {
    if (timer) return stop();
    if (at >= game.moves.length) at = 0;
    $('b-play').textContent = 'pause';
    timer = setInterval(function () {
      if (at >= game.moves.length) return stop();
      go(at + 1);
    }, 1000);
  }

  $('b-first').addEventListener('click', function () { go(0); });
  $('b-prev').addEventListener('click', function () { go(at - 1); });
  $('b-next').addEventListener('click', function () { go(at + 1); });
  $('b-last').addEventListener('click', function () { go(game.moves.length); });
  $('b-play').addEventListener('click', play);
  $('b-close').addEventListener('click', function () {
    stop();
    game = null;
    $('viewer').hidden = true;
    address();
  });
  // The list lets go of the keys once a view is chosen: the arrows step the game again.
  $('v-view').addEventListener('change', function () { view = +this.value; this.blur(); draw(); });
  document.addEventListener('keydown', function (ev) {
    // Alt+arrow and the like are the browser's (back, forward).
    if (!game || ev.altKey || ev.ctrlKey || ev.metaKey || ev.target.tagName === 'SELECT') return;
    if (ev.key === ' ' && ev.target.tagName === 'BUTTON') return;
    var keys = { ArrowRight: function () { go(at + 1); }, ArrowLeft: function () { go(at - 1); },
                 Home: function () { go(0); }, End: function () { go(game.moves.length); }, ' ': play };
    if (keys[ev.key]) { ev.preventDefault(); keys[ev.key](); }
  });

  // The address: #game=N&move=K&view=V and the list's filters, sort and length, so that an
  // address opens the page as it was left, across reloads too.
  function parseHash() {
    var h = {};
    location.hash.replace(/^#/, '').split('&').forEach(function (kv) {
      var p = kv.split('=');
      if (p.length === 2) h[decodeURIComponent(p[0])] = decodeURIComponent(p[1]);
    });
    return h;
  }
  function hashText() {
    var s = listState ? listState() : {}, parts = [];
    if (game) parts.push('game=' + game.n, 'move=' + at, 'view=' + view);
    if (s.engine !== '' && s.engine !== undefined) parts.push('engine=' + s.engine);
    if (s.ending) parts.push('ending=' + encodeURIComponent(s.ending));
    if (s.asked) parts.push('sort=' + s.sort, 'desc=' + s.desc);
    if (s.shown > kPage) parts.push('shown=' + s.shown);
    return '#' + parts.join('&');
  }
  // Browsers ignore address updates past about 100 in 10 s: one at most every 150 ms, the
  // last one always.
  var addressTimer = null;
  function address() {
    if (addressTimer) return;
    addressTimer = setTimeout(writeAddress, 150);
  }
  function writeAddress() {
    if (addressTimer) clearTimeout(addressTimer);
    addressTimer = null;
    var h = hashText();
    if (h !== location.hash && !(h === '#' && location.hash === '')) history.replaceState(null, '', h);
  }
  function openFromHash(h) {
    var n = parseInt(h.game, 10), v = parseInt(h.view, 10);
    if (!(n && data.replays[n])) return false;
    open(n, parseInt(h.move, 10) || 0, v === 0 || v === 1 ? v : -1);
    return true;
  }

  var state = parseHash(), listState = null, listApply = null, listRender = null;
  Array.prototype.forEach.call(document.querySelectorAll('table.sortable:not(#game-list)'), sortable);
  fillList();
  openFromHash(state);
  // An address edited or pasted: the game, move and view it names.
  window.addEventListener('hashchange', function () {
    if (hashText() === location.hash) return;
    var h = parseHash();
    listApply(h);
    listRender();
    if (!openFromHash(h) && game) $('b-close').click();
  });

  // A running tournament's page follows it, unless a game is playing.
  if (document.body.dataset.state === 'running') {
    setInterval(function () {
      if (timer) return;
      writeAddress();
      location.reload();
    }, +document.body.dataset.reload * 1000);
  }
  document.body.dataset.ready = '1';
})();
