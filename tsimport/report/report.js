// The survey report: a plan drawn on canvas and virtualised tables over the columns of the data
// block above. Every name, code and message reaches the page as text, never as markup.
'use strict';

var phases = {start: performance.now()};  // when each step of opening the page ended
var data = JSON.parse(document.getElementById('survey-data').textContent);
phases.parsed = performance.now();
var files = data.files;

// ---- the data's tables

function rowCount(table) {
  var n = 0;
  for (var key in table) n = Math.max(n, table[key].length);
  return n;
}
function value(table, name, i) {
  var col = table[name];
  return col ? col[i] : null;
}
function typed(Type, values, n) {
  var out = new Type(n);
  if (values) for (var i = 0; i < n; ++i) out[i] = values[i] === null ? NaN : values[i];
  return out;
}

var KNOWN = 0, STATION = 1, COMPUTED = 2;
var marks = data.marks;
var markCount = rowCount(marks);
var mFile = typed(Uint32Array, marks.file, markCount);
var mKind = typed(Uint8Array, marks.kind, markCount);
var mRecord = typed(Uint32Array, marks.record, markCount);
var mE = typed(Float64Array, marks.e, markCount);
var mN = typed(Float64Array, marks.n, markCount);
var lineCount = rowCount(data.lines);
var lFrom = typed(Uint32Array, data.lines.from, lineCount);
var lTo = typed(Uint32Array, data.lines.to, lineCount);

var markOfPoint = new Int32Array(rowCount(data.points)).fill(-1);
var markOfStation = new Int32Array(rowCount(data.stations)).fill(-1);
var markOfObservation = new Int32Array(rowCount(data.observations)).fill(-1);
for (var m = 0; m < markCount; ++m) {
  var index = [markOfPoint, markOfStation, markOfObservation][mKind[m]];
  if (index[mRecord[m]] < 0) index[mRecord[m]] = m;
}

function markName(m) {
  if (mKind[m] === KNOWN) return data.points.name[mRecord[m]];
  if (mKind[m] === STATION) return data.stations.name[mRecord[m]];
  return data.observations.target[mRecord[m]];
}
function markCode(m) {
  var table = [data.points, data.stations, data.observations][mKind[m]];
  return value(table, 'code', mRecord[m]);
}
function stationOf(observation) {
  return value(data.observations, 'station', observation);
}

// The first place of each name in each file, as the plan places a target.
var placeByName = null;
function placeOf(file, name) {
  if (!placeByName) {
    placeByName = new Map();
    for (var m = 0; m < markCount; ++m) {
      var key = mFile[m] + '\u0000' + markName(m);
      if (!placeByName.has(key)) placeByName.set(key, m);
    }
  }
  var found = placeByName.get(file + '\u0000' + name);
  return found === undefined ? -1 : found;
}

// ---- numbers as people read them

// Lengths to the millimetre, aligned in their columns: computed positions carry the noise of
// arithmetic, which no surveyor wants to read.
function lengthText(v) {
  if (v === null || v === undefined) return '';
  return v.toFixed(3);
}
// Misclosures: the angle in seconds to a tenth, the precision as 1 : N.
function secondsText(v) {
  if (v === null || v === undefined) return '';
  return (v * 3600).toFixed(1);
}
// Orientations: the angle in degrees to the tenth of a second, the deviation across in millimetres.
function fixedText(scale, digits) {
  return function (v) { return v === null || v === undefined ? '' : (v * scale).toFixed(digits); };
}
var degreesText = fixedText(1, 5), millimetreText = fixedText(1000, 1), weightText = fixedText(1, 3);
function ratioText(v) {
  if (v === null || v === undefined) return '';
  return '1 : ' + String(Math.round(v));
}
function plain(v) {
  return v === null || v === undefined ? '' : String(v);
}
function metres(v) {
  if (v >= 1) return String(Math.round(v)) + ' m';
  return String(Number(v.toPrecision(1))) + ' m';
}

// ---- the plan

var fileShown = -1;  // -1: every file
function shown(m) {
  return fileShown < 0 || mFile[m] === fileShown;
}

// Survey coordinates are large; the map works near its origin, in metres from the middle.
var e0 = 0, n0 = 0;
var extent = extentOf(function () { return true; });
if (extent) {
  e0 = (extent.minE + extent.maxE) / 2;
  n0 = (extent.minN + extent.maxN) / 2;
}
function extentOf(keep) {
  var box = null;
  for (var m = 0; m < markCount; ++m) {
    if (!keep(m)) continue;
    if (!box) box = {minE: mE[m], maxE: mE[m], minN: mN[m], maxN: mN[m]};
    box.minE = Math.min(box.minE, mE[m]);
    box.maxE = Math.max(box.maxE, mE[m]);
    box.minN = Math.min(box.minN, mN[m]);
    box.maxN = Math.max(box.maxN, mN[m]);
  }
  return box;
}
function latLngOf(m) {
  return L.latLng(mN[m] - n0, mE[m] - e0);
}

// A grid over every place, so that drawing and hovering look at the places near the view only.
var grid = (function () {
  var side = Math.max(1, Math.min(2048, Math.ceil(Math.sqrt(markCount / 8))));
  var box = extent || {minE: 0, maxE: 1, minN: 0, maxN: 1};
  var cell = Math.max(box.maxE - box.minE, box.maxN - box.minN, 1e-6) / side;
  var start = new Uint32Array(side * side + 1);
  var items = new Uint32Array(markCount);
  var cellOf = new Uint32Array(markCount);
  function clampCell(v) {
    return Math.max(0, Math.min(side - 1, Math.floor(v)));
  }
  for (var m = 0; m < markCount; ++m) {
    cellOf[m] = clampCell((mN[m] - box.minN) / cell) * side + clampCell((mE[m] - box.minE) / cell);
    ++start[cellOf[m] + 1];
  }
  for (var c = 0; c < side * side; ++c) start[c + 1] += start[c];
  var fill = start.slice(0, side * side);
  for (m = 0; m < markCount; ++m) items[fill[cellOf[m]]++] = m;
  return {
    // Calls visit(m) for every place in the cells that cover the rectangle, in survey metres.
    each: function (minE, maxE, minN, maxN, visit) {
      var c0 = clampCell((minE - box.minE) / cell), c1 = clampCell((maxE - box.minE) / cell);
      var r0 = clampCell((minN - box.minN) / cell), r1 = clampCell((maxN - box.minN) / cell);
      for (var r = r0; r <= r1; ++r) {
        for (var c = c0; c <= c1; ++c) {
          var cellIndex = r * side + c;
          for (var k = start[cellIndex]; k < start[cellIndex + 1]; ++k) visit(items[k]);
        }
      }
    },
  };
})();

phases.indexed = performance.now();
var selectedMark = -1;
var planElement = document.getElementById('plan');

var STYLE = {
  sight: '#8c8c8c',
  station: '#1f4e9e',
  computed: '#b03a2e',
  known: '#000000',
  selected: '#ff8c00',
};
function drawSymbol(ctx, kind, x, y) {
  ctx.beginPath();
  if (kind === STATION) {
    ctx.moveTo(x, y - 7);
    ctx.lineTo(x + 7, y + 4.9);
    ctx.lineTo(x - 7, y + 4.9);
    ctx.closePath();
    ctx.fillStyle = '#ffffff';
    ctx.strokeStyle = STYLE.station;
    ctx.lineWidth = 1.5;
    ctx.fill();
    ctx.stroke();
  } else if (kind === COMPUTED) {
    ctx.arc(x, y, 3.5, 0, 2 * Math.PI);
    ctx.fillStyle = '#ffffff';
    ctx.strokeStyle = STYLE.computed;
    ctx.lineWidth = 1.5;
    ctx.fill();
    ctx.stroke();
  } else {
    ctx.arc(x, y, 3.5, 0, 2 * Math.PI);
    ctx.fillStyle = STYLE.known;
    ctx.fill();
  }
}

// Above this many places of a kind in view, each is a dot of one pixel cell: symbols would only
// cover one another, and drawing them would hold the page up.
var DETAILED = 20000;
var LABEL_TRIES = 4000;
var stats = {inView: 0, labels: 0, drawMs: 0, draws: 0};

function drawPlan(ctx, bounds, map) {
  var started = performance.now();
  var scale = Math.pow(2, map.getZoom());
  var origin = map.getPixelOrigin();
  var ox = -origin.x - e0 * scale, oy = -origin.y + n0 * scale;
  var x0 = bounds.min.x, y0 = bounds.min.y, x1 = bounds.max.x, y1 = bounds.max.y;
  function xOf(m) { return mE[m] * scale + ox; }
  function yOf(m) { return -mN[m] * scale + oy; }

  drawSightLines(ctx, xOf, yOf, x0, y0, x1, y1);

  // The places in view, by kind, in the order they are drawn.
  var byKind = [[], [], []];
  var inView = 0;
  grid.each((x0 - ox) / scale, (x1 - ox) / scale, -(y1 - oy) / scale, -(y0 - oy) / scale, function (m) {
    if (!shown(m)) return;
    var x = xOf(m), y = yOf(m);
    if (x < x0 || x > x1 || y < y0 || y > y1) return;
    byKind[mKind[m]].push(m);
    ++inView;
  });
  var occupied = new Occupancy(x0, y0, x1, y1);
  // Stations over the points they observed: in a dense survey those would hide every set-up.
  [COMPUTED, STATION, KNOWN].forEach(function (kind) {
    var list = byKind[kind];
    if (list.length > DETAILED) {
      ctx.fillStyle = kind === STATION ? STYLE.station : kind === COMPUTED ? STYLE.computed : STYLE.known;
      for (var i = 0; i < list.length; ++i) {
        var x = xOf(list[i]), y = yOf(list[i]);
        if (occupied.take(x, y, x + 1, y + 1, kind + 1)) ctx.fillRect(x - 1, y - 1, 3, 3);
      }
      return;
    }
    for (var j = 0; j < list.length; ++j) {
      var mx = xOf(list[j]), my = yOf(list[j]);
      drawSymbol(ctx, kind, mx, my);
      occupied.take(mx - 4, my - 4, mx + 4, my + 4, kind + 1);
    }
  });
  if (selectedMark >= 0 && shown(selectedMark)) {
    ctx.beginPath();
    ctx.arc(xOf(selectedMark), yOf(selectedMark), 10, 0, 2 * Math.PI);
    ctx.strokeStyle = STYLE.selected;
    ctx.lineWidth = 3;
    ctx.stroke();
  }
  // Labels within the visible part of the canvas only, so that none is cut at the edge.
  var pixels = map.getPixelBounds();
  var view = {x0: pixels.min.x - origin.x, y0: pixels.min.y - origin.y, x1: pixels.max.x - origin.x,
    y1: pixels.max.y - origin.y};
  stats.labels = drawLabels(ctx, [byKind[STATION], byKind[KNOWN], byKind[COMPUTED]], xOf, yOf, occupied, view);
  stats.inView = inView;
  stats.drawMs = performance.now() - started;
  ++stats.draws;
  planElement.setAttribute('data-marks-in-view', String(inView));
  planElement.setAttribute('data-labels', String(stats.labels));
}

function drawSightLines(ctx, xOf, yOf, x0, y0, x1, y1) {
  ctx.beginPath();
  for (var l = 0; l < lineCount; ++l) {
    var a = lFrom[l], b = lTo[l];
    if (!shown(a)) continue;
    var ax = xOf(a), ay = yOf(a), bx = xOf(b), by = yOf(b);
    if ((ax < x0 && bx < x0) || (ax > x1 && bx > x1) || (ay < y0 && by < y0) || (ay > y1 && by > y1)) continue;
    if (Math.abs(ax - bx) < 1 && Math.abs(ay - by) < 1) continue;  // shorter than a pixel
    ctx.moveTo(ax, ay);
    ctx.lineTo(bx, by);
  }
  ctx.strokeStyle = STYLE.sight;
  ctx.lineWidth = 1;
  ctx.stroke();
}

// Which parts of the view are taken, in cells of a few pixels: symbols and labels keep off
// one another through it.
function Occupancy(x0, y0, x1, y1) {
  this.size = 4;
  this.x0 = x0;
  this.y0 = y0;
  this.columns = Math.ceil((x1 - x0) / this.size) + 1;
  this.rows = Math.ceil((y1 - y0) / this.size) + 1;
  this.cells = new Uint8Array(this.columns * this.rows);
}
Occupancy.prototype.range = function (left, top, right, bottom) {
  var s = this.size;
  return [
    Math.floor((left - this.x0) / s), Math.floor((top - this.y0) / s),
    Math.floor((right - this.x0) / s), Math.floor((bottom - this.y0) / s),
  ];
};
// Whether the box is free; false also for a box that leaves the view.
Occupancy.prototype.free = function (left, top, right, bottom) {
  var r = this.range(left, top, right, bottom);
  if (r[0] < 0 || r[1] < 0 || r[2] >= this.columns || r[3] >= this.rows) return false;
  for (var y = r[1]; y <= r[3]; ++y) {
    for (var x = r[0]; x <= r[2]; ++x) if (this.cells[y * this.columns + x]) return false;
  }
  return true;
};
// Marks the box taken by `what`; false when its cells held `what` already.
Occupancy.prototype.take = function (left, top, right, bottom, what) {
  var r = this.range(left, top, right, bottom);
  var fresh = false;
  for (var y = Math.max(0, r[1]); y <= Math.min(this.rows - 1, r[3]); ++y) {
    for (var x = Math.max(0, r[0]); x <= Math.min(this.columns - 1, r[2]); ++x) {
      var at = y * this.columns + x;
      if (this.cells[at] !== what) fresh = true;
      this.cells[at] = what;
    }
  }
  return fresh;
};

function drawLabels(ctx, lists, xOf, yOf, occupied, view) {
  ctx.font = '12px system-ui, "DejaVu Sans", Arial, sans-serif';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  var placed = 0, tries = 0;
  var named = new Set();  // a station on its point, or on the place computed for it, is named once
  for (var k = 0; k < lists.length; ++k) {
    var list = lists[k];
    for (var i = 0; i < list.length && tries < LABEL_TRIES; ++i, ++tries) {
      var m = list[i];
      var text = markName(m);
      var x = xOf(m), y = yOf(m);
      if (x < view.x0 || x > view.x1 || y < view.y0 || y > view.y1) continue;
      var key = text + '\u0000' + Math.round(x) + '\u0000' + Math.round(y);
      if (!text || named.has(key)) continue;
      named.add(key);
      var w = ctx.measureText(text).width, h = 14;
      var spots = [[x + 8, y - h / 2], [x - 8 - w, y - h / 2], [x - w / 2, y - 8 - h], [x - w / 2, y + 8]];
      for (var s = 0; s < spots.length; ++s) {
        var left = spots[s][0], top = spots[s][1];
        if (left < view.x0 || top < view.y0 || left + w > view.x1 || top + h > view.y1) continue;
        if (!occupied.free(left, top, left + w, top + h)) continue;
        occupied.take(left, top, left + w, top + h, 9);
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.lineWidth = 3;
        ctx.strokeText(text, left, top + h / 2);
        ctx.fillStyle = '#1b1b1b';
        ctx.fillText(text, left, top + h / 2);
        ++placed;
        break;
      }
    }
  }
  return placed;
}

// Leaflet's canvas renderer keeps the canvas in step with pans and zooms; the survey is drawn
// in its place, at once, rather than as a layer object per place.
var SurveyCanvas = L.Canvas.extend({
  _draw: function () {
    L.Canvas.prototype._draw.call(this);
    drawPlan(this._ctx, this._bounds, this._map);
  },
  // Draws everything again in place, as after a change of what is shown or selected.
  redrawAll: function () {
    if (!this._map || !this._ctx) return;
    var ctx = this._ctx;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this._container.width, this._container.height);
    ctx.restore();
    this._draw();
  },
});

var surveyCanvas = new SurveyCanvas({padding: 0.3});
var map = L.map(planElement, {
  crs: L.CRS.Simple,
  renderer: surveyCanvas,
  minZoom: -24,
  maxZoom: 14,
  zoomSnap: 0.25,
  zoomDelta: 0.5,
  attributionControl: false,
});
map.setView([0, 0], 0);

function element(tag, className, text) {
  var node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The scale bar: the longest round length on the ground that fits, at the zoom of the moment.
var ScaleBar = L.Control.extend({
  options: {position: 'bottomleft', maxWidth: 140},
  onAdd: function (map) {
    var box = element('div', 'plan-control scale-bar');
    this._label = box.appendChild(element('div', 'label'));
    this._bar = box.appendChild(element('div', 'bar'));
    map.on('zoom zoomend resize', this._update, this);
    this._update();
    return box;
  },
  _update: function () {
    var metresPerPixel = 1 / Math.pow(2, map.getZoom());
    var most = this.options.maxWidth * metresPerPixel;
    var step = Math.pow(10, Math.floor(Math.log10(most)));
    var nice = most >= 5 * step ? 5 * step : most >= 2 * step ? 2 * step : step;
    this._bar.style.width = (nice / metresPerPixel).toFixed(1) + 'px';
    this._label.textContent = metres(nice);
    this._bar.setAttribute('data-metres', String(nice));
  },
});
new ScaleBar().addTo(map);

// North is up: the plan is never turned.
var NorthArrow = L.Control.extend({
  options: {position: 'topright'},
  onAdd: function () {
    var box = element('div', 'plan-control north-arrow');
    box.title = 'North';
    box.appendChild(element('div', '', 'N'));
    var canvas = box.appendChild(element('canvas'));
    canvas.width = 20;
    canvas.height = 28;
    var ctx = canvas.getContext('2d');
    ctx.beginPath();
    ctx.moveTo(10, 1);
    ctx.lineTo(17, 27);
    ctx.lineTo(10, 21);
    ctx.lineTo(3, 27);
    ctx.closePath();
    ctx.fill();
    return box;
  },
});
new NorthArrow().addTo(map);

var Legend = L.Control.extend({
  options: {position: 'bottomright'},
  onAdd: function () {
    var box = element('div', 'plan-control legend');
    [[KNOWN, 'Known points'], [STATION, 'Stations'], [COMPUTED, 'Computed points'], [-1, 'Sight lines']]
      .forEach(function (entry) {
        var row = box.appendChild(element('div'));
        var canvas = row.appendChild(element('canvas'));
        canvas.width = 18;
        canvas.height = 16;
        var ctx = canvas.getContext('2d');
        if (entry[0] < 0) {
          ctx.beginPath();
          ctx.moveTo(0, 8);
          ctx.lineTo(18, 8);
          ctx.strokeStyle = STYLE.sight;
          ctx.stroke();
        } else {
          drawSymbol(ctx, entry[0], 9, 9);
        }
        row.appendChild(element('span', '', entry[1]));
      });
    return box;
  },
});
new Legend().addTo(map);

var emptyNote = element('div', 'plan-empty', 'Nothing to draw: no position was read');
function fitPlan() {
  var box = extentOf(shown);
  emptyNote.remove();
  if (!box) {
    planElement.appendChild(emptyNote);
    surveyCanvas.redrawAll();
    return;
  }
  // A lone point still gets some metres around it.
  var pad = Math.max(box.maxE - box.minE, box.maxN - box.minN, 10) * 0.04 + 1;
  // Clear of the controls: the north arrow above, the scale bar and legend below.
  var draws = stats.draws;
  map.fitBounds([[box.minN - n0 - pad, box.minE - e0 - pad], [box.maxN - n0 + pad, box.maxE - e0 + pad]],
    {animate: false, paddingTopLeft: [40, 30], paddingBottomRight: [40, 100]});
  if (stats.draws === draws) surveyCanvas.redrawAll();  // the view stayed: the places shown changed
}

// The place under the mouse: the nearest within a few pixels.
function markNear(latlng, pixels) {
  var scale = Math.pow(2, map.getZoom());
  var e = latlng.lng + e0, n = latlng.lat + n0, r = pixels / scale;
  var best = -1, bestDistance = r * r;
  grid.each(e - r, e + r, n - r, n + r, function (m) {
    if (!shown(m)) return;
    var d = (mE[m] - e) * (mE[m] - e) + (mN[m] - n) * (mN[m] - n);
    if (d <= bestDistance) {
      best = m;
      bestDistance = d;
    }
  });
  return best;
}

var KIND_NAMES = ['Known point', 'Station', 'Computed point'];
// Where a place's position came from: the file, or the observation that computed it. A station
// without coordinates stands on the place of its name (computed places are kept to 0.1 mm).
function sourceOf(m) {
  if (mKind[m] === COMPUTED) {
    var station = stationOf(mRecord[m]);
    return 'Computed from station ' + (station === null ? '?' : data.stations.name[station]) +
      ', by its direction and distance';
  }
  if (mKind[m] === STATION && value(data.stations, 'e', mRecord[m]) === null) {
    for (var other = 0; other < markCount; ++other) {
      if (mKind[other] !== STATION && mFile[other] === mFile[m] && Math.abs(mE[other] - mE[m]) < 1e-3 &&
          Math.abs(mN[other] - mN[m]) < 1e-3 && markName(other) === markName(m)) {
        return 'Stands on ' + (mKind[other] === KNOWN ? 'the known point of its name, from the file'
          : 'the place of its name: ' + sourceOf(other).charAt(0).toLowerCase() + sourceOf(other).slice(1));
      }
    }
  }
  return 'From the file';
}
// What a place is and where its position came from, as lines of text.
function describe(m) {
  var lines = [];
  var code = markCode(m);
  lines.push(KIND_NAMES[mKind[m]] + (code ? ', code ' + code : ''));
  var z = mKind[m] === KNOWN ? value(data.points, 'z', mRecord[m])
    : mKind[m] === STATION ? value(data.stations, 'z', mRecord[m]) : null;
  lines.push('N ' + lengthText(mN[m]) + '  E ' + lengthText(mE[m]) + (z !== null ? '  Z ' + lengthText(z) : ''));
  lines.push(sourceOf(m));
  if (files.length > 1) lines.push('File ' + files[mFile[m]].name);
  return lines;
}

var hoverCard = document.getElementById('hover-card');
var hovered = -1;
map.on('mousemove', function (event) {
  var m = markNear(event.latlng, 8);
  if (m !== hovered) {
    hovered = m;
    hoverCard.replaceChildren();
    if (m >= 0) {
      hoverCard.appendChild(element('div', 'name', markName(m)));
      describe(m).forEach(function (line) { hoverCard.appendChild(element('div', '', line)); });
    }
  }
  hoverCard.hidden = m < 0;
  planElement.style.cursor = m < 0 ? '' : 'pointer';
  if (m >= 0) {
    var p = map.latLngToContainerPoint(latLngOf(m));
    hoverCard.style.left = Math.round(p.x + 14) + 'px';
    hoverCard.style.top = Math.round(p.y + 10) + 'px';
  }
});
map.on('mouseout movestart zoomstart', function () {
  hovered = -1;
  hoverCard.hidden = true;
});
map.on('click', function (event) {
  var m = markNear(event.latlng, 8);
  if (m >= 0) {
    selectMark(m, false);
    showRowOf(m);
  } else {
    selectMark(-1, false);
  }
});

// ---- selection

var selectionNote = document.getElementById('selection');
function selectMark(m, bringIntoView) {
  selectedMark = m;
  selectionNote.replaceChildren();
  if (m >= 0) {
    selectionNote.appendChild(element('div', 'name', 'Selected: ' + markName(m)));
    selectionNote.appendChild(element('div', '', describe(m).join(' \u00b7 ')));
    if (bringIntoView) {
      if (!shown(m)) setFileShown(-1);
      if (!map.getBounds().contains(latLngOf(m))) map.setView(latLngOf(m), map.getZoom(), {animate: false});
    }
  }
  planElement.setAttribute('data-selected', m >= 0 ? markName(m) : '');
  surveyCanvas.redrawAll();
}

// ---- tables

var pointsTable = data.points, stationsTable = data.stations, observationsTable = data.observations;
var traversesTable = data.traverses;
function fileColumn(table) {
  return {title: 'File', width: 12, text: function (i) { return files[table.file[i]].name; },
    key: function (i) { return table.file[i]; }};
}
function textColumn(table, name, title) {
  return {title: title, text: function (i) { return plain(value(table, name, i)); },
    key: function (i) { return value(table, name, i); }};
}
function numberColumn(table, name, title, format) {
  return {title: title, numeric: true, text: function (i) { return (format || plain)(value(table, name, i)); },
    key: function (i) { return value(table, name, i); }};
}
function wide(column, width) {
  column.width = width;
  return column;
}
var stationName = {title: 'Station', text: function (i) {
  var s = stationOf(i);
  return s === null ? '' : stationsTable.name[s];
}, key: function (i) {
  var s = stationOf(i);
  return s === null ? null : stationsTable.name[s];
}};

var TABLES = [
  {id: 'points', title: 'Points', table: pointsTable, columns: [
    fileColumn(pointsTable), textColumn(pointsTable, 'name', 'Name'), textColumn(pointsTable, 'code', 'Code'),
    numberColumn(pointsTable, 'n', 'N (m)', lengthText), numberColumn(pointsTable, 'e', 'E (m)', lengthText),
    numberColumn(pointsTable, 'z', 'Z (m)', lengthText)],
  markOf: function (i) { return markOfPoint[i]; }},
  {id: 'stations', title: 'Stations', table: stationsTable, columns: [
    fileColumn(stationsTable), textColumn(stationsTable, 'name', 'Name'),
    textColumn(stationsTable, 'code', 'Code'), numberColumn(stationsTable, 'n', 'N (m)', lengthText),
    numberColumn(stationsTable, 'e', 'E (m)', lengthText), numberColumn(stationsTable, 'z', 'Z (m)', lengthText),
    numberColumn(stationsTable, 'instrument_height', 'Instrument height (m)', lengthText),
    numberColumn(stationsTable, 'pressure', 'Pressure (mmHg)'),
    numberColumn(stationsTable, 'temperature', 'Temperature (\u00b0C)')],
  markOf: function (i) { return markOfStation[i]; }},
  {id: 'observations', title: 'Observations', table: observationsTable, columns: [
    fileColumn(observationsTable), stationName, textColumn(observationsTable, 'target', 'Target'),
    textColumn(observationsTable, 'code', 'Code'),
    numberColumn(observationsTable, 'first_angle', 'First angle (\u00b0)'),
    numberColumn(observationsTable, 'second_angle', 'Second angle (\u00b0)'),
    numberColumn(observationsTable, 'first_distance', 'First distance (m)', lengthText),
    numberColumn(observationsTable, 'second_distance', 'Second distance (m)', lengthText)],
  markOf: function (i) {
    if (markOfObservation[i] >= 0) return markOfObservation[i];
    var found = placeOf(observationsTable.file[i], observationsTable.target[i]);
    if (found >= 0) return found;
    var s = stationOf(i);
    return s === null ? -1 : markOfStation[s];
  }},
  {id: 'traverses', title: 'Traverses', table: traversesTable, columns: [
    fileColumn(traversesTable), wide(textColumn(traversesTable, 'stations', 'Stations'), 18),
    textColumn(traversesTable, 'closure', 'Closure'),
    numberColumn(traversesTable, 'length', 'Length (m)', lengthText),
    numberColumn(traversesTable, 'angular_misclosure', 'Angular (\u2033)', secondsText),
    numberColumn(traversesTable, 'misclosure_e', 'dE (m)', lengthText),
    numberColumn(traversesTable, 'misclosure_n', 'dN (m)', lengthText),
    numberColumn(traversesTable, 'misclosure', 'Linear (m)', lengthText),
    numberColumn(traversesTable, 'precision', 'Precision', ratioText),
    textColumn(traversesTable, 'adjusted', 'Adjusted')],
  empty: 'No traverse is computed from these files.',
  // Its first station, where the traverse starts.
  markOf: function (i) {
    var stations = value(traversesTable, 'stations', i);
    return stations ? placeOf(traversesTable.file[i], stations.split(' ')[0]) : -1;
  }},
  {id: 'orientations', title: 'Orientations', table: data.orientations, columns: [
    fileColumn(data.orientations), textColumn(data.orientations, 'station', 'Station'),
    textColumn(data.orientations, 'target', 'Target'),
    numberColumn(data.orientations, 'orientation', 'Orientation (\u00b0)', degreesText),
    numberColumn(data.orientations, 'deviation', 'Deviation (\u2033)', secondsText),
    numberColumn(data.orientations, 'deviation_across', 'Across (mm)', millimetreText),
    numberColumn(data.orientations, 'distance', 'Distance (m)', lengthText),
    numberColumn(data.orientations, 'weight', 'Weight', weightText),
    numberColumn(data.orientations, 'line', 'Line'),
    textColumn(data.orientations, 'beyond_tolerance', 'Tolerance')],
  empty: 'No set-up is oriented on a place with a position.',
  markOf: function (i) { return placeOf(data.orientations.file[i], value(data.orientations, 'station', i)); }},
  {id: 'checks', title: 'Checks', table: data.checks, columns: [
    fileColumn(data.checks), textColumn(data.checks, 'station', 'Station'),
    textColumn(data.checks, 'target', 'Target'), textColumn(data.checks, 'first_from', 'First from'),
    numberColumn(data.checks, 'difference_e', 'dE (m)', lengthText),
    numberColumn(data.checks, 'difference_n', 'dN (m)', lengthText),
    numberColumn(data.checks, 'difference_z', 'dH (m)', lengthText),
    numberColumn(data.checks, 'difference_horizontal', 'dHz (m)', lengthText),
    numberColumn(data.checks, 'line', 'Line'),
    textColumn(data.checks, 'beyond_tolerance', 'Tolerance')],
  empty: 'No place is sighted again.',
  markOf: function (i) { return placeOf(data.checks.file[i], value(data.checks, 'target', i)); }},
  {id: 'errors', title: 'Errors and warnings', table: data.errors, columns: [
    fileColumn(data.errors), numberColumn(data.errors, 'line', 'Line'),
    wide(textColumn(data.errors, 'message', 'Message'), 24), wide(textColumn(data.errors, 'not_read', 'What it cost'), 24)],
  empty: 'No errors or warnings.', rowClass: 'error',
  markOf: function () { return -1; }},
];
TABLES.forEach(function (t) {
  t.rows = rowCount(t.table);
  if (files.length < 2 && t.columns[0].title === 'File') t.columns.shift();
  t.view = null;  // the rows shown, in order
  t.sort = null;  // {column, descending}
  t.selected = -1;
});

var ROW_HEIGHT = 22;
var current = TABLES[0];
var tabs = document.getElementById('tabs');
var filterBox = document.getElementById('filter');
var head = document.getElementById('grid-head');
var body = document.getElementById('grid-body');
var spacer = document.getElementById('grid-spacer');
var rowsBox = document.getElementById('grid-rows');
var emptyBox = document.getElementById('grid-empty');
var rowCountNote = document.getElementById('row-count');

TABLES.forEach(function (t) {
  var button = tabs.appendChild(element('button', '', t.title));
  button.type = 'button';
  button.setAttribute('data-table', t.id);
  button.appendChild(element('span', 'count', String(t.rows)));
  button.addEventListener('click', function () { showTable(t); });
  t.tab = button;
});

// The rows of a table that pass the file choice and the filter, in the chosen order.
function buildView(t) {
  var needle = filterBox.value.trim().toLowerCase();
  var fileOf = t.table.file;
  var rows = [];
  for (var i = 0; i < t.rows; ++i) {
    if (fileShown >= 0 && fileOf && fileOf[i] !== fileShown) continue;
    if (needle && !matches(t, i, needle)) continue;
    rows.push(i);
  }
  if (t.sort) sortRows(t, rows);
  t.view = rows;
  t.views = (t.views || 0) + 1;
}
function matches(t, i, needle) {
  for (var c = 0; c < t.columns.length; ++c) {
    if (t.columns[c].text(i).toLowerCase().indexOf(needle) >= 0) return true;
  }
  return false;
}
function sortRows(t, rows) {
  var column = t.columns[t.sort.column];
  var keys = new Array(t.rows);
  for (var k = 0; k < rows.length; ++k) keys[rows[k]] = column.key(rows[k]);
  var sign = t.sort.descending ? -1 : 1;
  var collator = new Intl.Collator('en', {numeric: true});
  rows.sort(function (a, b) {
    var x = keys[a], y = keys[b];
    if (x === null || x === undefined) return y === null || y === undefined ? a - b : 1;  // empty last
    if (y === null || y === undefined) return -1;
    var order = typeof x === 'number' ? x - y : collator.compare(x, y);
    return order !== 0 ? sign * order : a - b;
  });
}

function showTable(t) {
  current = t;
  TABLES.forEach(function (other) { other.tab.setAttribute('aria-selected', String(other === t)); });
  head.replaceChildren();
  // Fixed least widths, so that every row lines up with the head; wider tables scroll sideways.
  var template = t.columns.map(function (c) { return 'minmax(' + (c.width || (c.numeric ? 7.5 : 7)) + 'em, 1fr)'; })
    .join(' ');
  var least = t.columns.reduce(function (sum, c) { return sum + (c.width || (c.numeric ? 7.5 : 7)); }, 0) + 'em';
  head.style.gridTemplateColumns = template;
  rowsBox.style.gridTemplateColumns = template;
  head.style.width = spacer.style.width = 'max(100%, ' + least + ')';
  t.columns.forEach(function (column, c) {
    var cell = head.appendChild(element('div', '', column.title));
    cell.title = 'Sort by ' + column.title;
    if (t.sort && t.sort.column === c) cell.setAttribute('aria-sort', t.sort.descending ? 'descending' : 'ascending');
    cell.addEventListener('click', function () {
      t.sort = {column: c, descending: !!(t.sort && t.sort.column === c && !t.sort.descending)};
      refresh();
    });
  });
  if (!t.view) buildView(t);
  shownRows = '';
  renderRows(true);
}

function refresh() {
  buildView(current);
  showTable(current);
}

var shownRows = '';
function renderRows(resized) {
  var t = current;
  var total = t.view.length;
  if (resized) spacer.style.height = total * ROW_HEIGHT + 'px';
  emptyBox.hidden = total > 0;
  emptyBox.textContent = t.rows === 0 ? (t.empty || 'No rows.') : 'No row matches.';
  var rows = t.rows === 1 ? ' row' : ' rows';
  rowCountNote.textContent = total === t.rows ? t.rows + rows : total + ' of ' + t.rows + rows;
  var first = Math.max(0, Math.floor(body.scrollTop / ROW_HEIGHT) - 5);
  var last = Math.min(total, first + Math.ceil(body.clientHeight / ROW_HEIGHT) + 10);
  // The same rows as shown already: keep them, so that what the reader points at stays put.
  var key = [t.id, t.views, first, last, t.selected, t.columns.length].join(' ');
  if (key === shownRows) return;
  shownRows = key;
  rowsBox.style.top = first * ROW_HEIGHT + 'px';
  var fragment = document.createDocumentFragment();
  for (var r = first; r < last; ++r) {
    var i = t.view[r];
    var row = element('div', 'grid-row' + (t.rowClass ? ' ' + t.rowClass : '') + (i === t.selected ? ' selected' : ''));
    row.style.gridTemplateColumns = rowsBox.style.gridTemplateColumns;
    row.setAttribute('data-row', String(i));
    for (var c = 0; c < t.columns.length; ++c) {
      var text = t.columns[c].text(i);
      var cell = row.appendChild(element('div', t.columns[c].numeric ? 'num' : '', text));
      cell.title = text;
    }
    fragment.appendChild(row);
  }
  rowsBox.replaceChildren(fragment);
}

var scrollPending = false;
body.addEventListener('scroll', function () {
  if (scrollPending) return;
  scrollPending = true;
  requestAnimationFrame(function () {
    scrollPending = false;
    renderRows(false);
  });
});
window.addEventListener('resize', function () { renderRows(false); });

rowsBox.addEventListener('click', function (event) {
  var row = event.target.closest('.grid-row');
  if (!row) return;
  var i = Number(row.getAttribute('data-row'));
  current.selected = i;
  var m = current.markOf(i);
  selectMark(m, true);
  if (m < 0) describeRow(current, i);
  renderRows(false);
});

function describeRow(t, i) {
  selectionNote.replaceChildren();
  if (t.id === 'errors') {
    var line = value(data.errors, 'line', i);
    var where = files[data.errors.file[i]].name + (line === null ? '' : ', line ' + line);
    selectionNote.appendChild(element('div', 'name', where));
    selectionNote.appendChild(element('div', '', data.errors.message[i]));
    var lost = value(data.errors, 'not_read', i);
    if (lost) selectionNote.appendChild(element('div', '', 'Cost: ' + lost));
  } else {
    selectionNote.appendChild(element('div', '', 'This row has no place on the plan.'));
  }
}

var filterTimer = 0;
filterBox.addEventListener('input', function () {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(function () {
    TABLES.forEach(function (t) { t.view = null; });
    refresh();
    body.scrollTop = 0;
  }, current.rows > 50000 ? 300 : 0);
});

// Shows the row of a place chosen on the plan.
function showRowOf(m) {
  var t = TABLES[[0, 1, 2][mKind[m]]];
  var i = mRecord[m];
  t.selected = i;
  current = t;
  if (!t.view) buildView(t);
  var r = t.view.indexOf(i);
  if (r < 0) {
    filterBox.value = '';
    TABLES.forEach(function (other) { other.view = null; });
    buildView(t);
    r = t.view.indexOf(i);
  }
  showTable(t);
  if (r >= 0) {
    body.scrollTop = Math.max(0, r * ROW_HEIGHT - body.clientHeight / 2);
    renderRows(false);
  }
}

// ---- files

var fileSelect = document.getElementById('file-select');
fileSelect.appendChild(element('option', '', files.length > 1 ? 'All files together' : files.length ? files[0].name : 'No file'))
  .value = '-1';
if (files.length > 1) {
  files.forEach(function (file, f) { fileSelect.appendChild(element('option', '', file.name)).value = String(f); });
}
function setFileShown(f) {
  fileShown = f;
  fileSelect.value = String(f);
  TABLES.forEach(function (t) { t.view = null; });
  fitPlan();
  showTable(current);
}
fileSelect.addEventListener('change', function () { setFileShown(Number(fileSelect.value)); });

document.getElementById('title').textContent =
  files.length === 1 ? 'Survey report: ' + files[0].name : 'Survey report: ' + files.length + ' files';
document.title = document.getElementById('title').textContent;
document.getElementById('summary').textContent = TABLES[0].rows + ' points \u00b7 ' + TABLES[1].rows +
  ' stations \u00b7 ' + TABLES[2].rows + ' observations \u00b7 ' +
  TABLES.filter(function (t) { return t.id === 'errors'; })[0].rows + ' errors';
var unitsBox = document.getElementById('units');
unitsBox.appendChild(element('div', '', 'Values in decimal degrees, metres, mmHg and \u00b0C.'));
files.forEach(function (file) {
  var units = file.units.map(function (u) { return u[0] + ' ' + u[1] + ' (' + u[2] + ')'; }).join(', ');
  unitsBox.appendChild(element('div', '', file.name + ' was read in: ' + (units || 'no unit in force')));
});

// For scripts that drive the page (the browser tests and the benchmark).
var readyAt = 0;
window.surveyReport = {
  map: map,
  stats: stats,
  readyAt: function () { return readyAt; },
  phases: phases,
  markCount: markCount,
  containerPointOf: function (name) {
    for (var m = 0; m < markCount; ++m) {
      if (shown(m) && markName(m) === name) return map.latLngToContainerPoint(latLngOf(m));
    }
    return null;
  },
};

fitPlan();
surveyCanvas.addTo(map);  // once in place: one drawing, not two
phases.drawn = performance.now();
showTable(TABLES[0]);
readyAt = phases.ready = performance.now();
planElement.setAttribute('data-ready', 'true');
