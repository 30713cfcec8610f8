// The simulated table's page: the strategy form and the table's fields, Start
// and Stop, and the play drawn as its events arrive from the server.
'use strict';

const RED = new Set([1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]);
const DOUBLE_STREETS = [1, 3, 5, 7, 9, 11];
const LOG_LINES = 400;  // the log keeps at least its last so many lines
const byId = (id) => document.getElementById(id);

let tables = {};   // name -> {chips, currency}, from the server
let oddsInstalled = false;  // the server works out exact odds
let shown = null;  // the play on the page: what it started with, and what has come since

function colour(number) {
    return number === 0 ? 'green' : RED.has(number) ? 'red' : 'black';
}

function say(text, kind) {
    const message = byId('message');
    message.textContent = text;
    message.className = kind;
}

function setPlaying(playing) {
    // Start stays open: the server says why a second play cannot start.
    byId('stop').disabled = !playing;
}

// The strategy page --------------------------------------------------------

function strategyForm() {
    const page = byId('strategy_frame').contentDocument;
    return page && page.getElementById('strategy_form');
}

function adoptStrategyPage() {
    // The table's Start stands for the strategy page's own: pressing Enter in
    // a field starts the play as well.
    const form = strategyForm();
    if (!form || form.dataset.adopted) return;
    form.dataset.adopted = 'yes';
    const own = form.ownerDocument.getElementById('start_button');
    if (own) own.hidden = true;
    form.addEventListener('submit', (event) => {
        event.preventDefault();
        start();
    });
    form.addEventListener('input', readingSoon);
    form.addEventListener('change', readingSoon);
    readingSoon();
}

// Start and Stop ---------------------------------------------------------------

async function post(path, body) {
    const answer = await fetch(path, {method: 'POST', body});
    return {ok: answer.ok, text: (await answer.text()).trim()};
}

async function start() {
    const form = strategyForm();
    if (!form) {
        say('The strategy page has not loaded yet.', 'error');
        return;
    }
    if (!form.reportValidity()) {
        say('Fill in the strategy form first: its marked field is missing.', 'error');
        return;
    }
    // The strategy form's fields as its own Start would send them, then the table's.
    const body = new URLSearchParams(new FormData(form));
    for (const [name, value] of new FormData(byId('table_form'))) body.append(name, value);
    const answer = await post('/start', body);
    if (answer.ok) say('Started: the strategy reads the saved form.', 'info');
    else say(answer.text, 'error');
}

async function stop() {
    const answer = await post('/stop', new URLSearchParams());
    if (answer.ok) say('Stopping: the table closes after this round.', 'info');
    else say(answer.text, 'error');
}

// The table's fields ---------------------------------------------------------

function showChips() {
    const table = tables[byId('play_table').value];
    const list = byId('chips');
    list.replaceChildren(...(table ? table.chips : []).map((chip) => new Option(String(chip), String(chip))));
}

function useButton(base_unit) {
    const use = document.createElement('button');
    use.type = 'button';
    use.textContent = 'use it';
    use.addEventListener('click', () => {
        byId('play_base_unit').value = base_unit;
        readingSoon();
    });
    return use;
}

let askedBest = 0;  // the latest best-chip question; older answers are dropped

async function offerBestChip() {
    if (shown && shown.playing) return;  // worked out between plays
    const mine = ++askedBest;
    const note = byId('best_chip');
    // The strategy's fields too: the chip for the player's own settings stands beside the host's.
    const answer = await fetch('/best-chip?' + fieldsQuery());
    if (mine !== askedBest) return;
    if (!answer.ok) {
        note.hidden = true;
        return;
    }
    const best = await answer.json();
    note.hidden = false;
    const host = document.createElement('span');
    host.id = 'best_chip_host';
    host.append(`Best chip for the host's sizing run (${best.run}), by the exact odds: ${best.base_unit} `
        + `(reaches the goal with ${(100 * best.probability).toFixed(2)} %) `, useButton(best.base_unit));
    const own = document.createElement('span');
    own.id = 'best_chip_own';
    if (best.own) {
        own.append(`Best chip for your own settings (${best.own.settings}), by the exact odds: `
            + `${best.own.base_unit} (Won ${(100 * best.own.won).toFixed(2)} %) `, useButton(best.own.base_unit));
    } else {
        own.append(`Best chip for your own settings: none (${best.own_note})`);
    }
    note.replaceChildren(host, document.createElement('br'), own);
}

// Advice ---------------------------------------------------------------------

const percent = (p) => `${(100 * p).toFixed(2)} %`;
let advised = null;  // the best settings of the last advice

function describeSettings(best) {
    const which = best.mode === 'auto' ? `automatic, ${best.count} numbers` : `manual, numbers ${best.numbers.join(', ')}`;
    return `${which}, progression ${best.progression.join(',')}, base unit ${best.base_unit}`;
}

async function advise() {
    const form = strategyForm();
    const body = new URLSearchParams();
    for (const name of ['play_table', 'play_balance', 'play_goal', 'play_loss_limit']) body.append(name, byId(name).value);
    const follow = form && form.ownerDocument.getElementById('hlv_follow');
    body.append('hlv_follow', follow ? follow.value : 'true');
    const button = byId('advise');
    button.disabled = true;
    byId('advice').hidden = true;
    byId('advice_note').textContent = 'Searching the settings…';
    try {
        const answer = await fetch('/advice', {method: 'POST', body});
        if (!answer.ok) {
            byId('advice_note').textContent = (await answer.text()).trim();
            return;
        }
        const advice = await answer.json();
        advised = advice.best;
        byId('advice_note').textContent = `Searched ${advice.searched} of ${advice.family} settings `
            + `in ${advice.seconds.toFixed(1)} s.`;
        byId('advice_best').textContent = advised
            ? `Best: ${describeSettings(advised)}. Wins ${percent(advised.won)}, `
              + `mean result ${advised.expected_profit.toFixed(2)}, mean wagered ${advised.expected_wagered.toFixed(2)}.`
            : 'No setting of the family has exact odds.';
        byId('advice_bounds').textContent = `Ceiling ${percent(advice.ceiling)}: no betting of one kind per spin `
            + `wins more often. Fair bound ${percent(advice.fair_bound)}: no strategy at all does.`;
        byId('use_advice').hidden = !advised;
        byId('advice').hidden = false;
    } finally {
        button.disabled = false;
    }
}

function useAdvice() {
    const form = strategyForm();
    if (!form || !advised) return;
    const page = form.ownerDocument;
    const set = (id, value) => {
        const field = page.getElementById(id);
        field.value = value;
        field.dispatchEvent(new Event('input', {bubbles: true}));
        field.dispatchEvent(new Event('change', {bubbles: true}));
    };
    set('hlv_follow', advised.mode === 'auto' ? 'true' : 'false');
    if (advised.mode === 'auto') set('hlv_count', String(advised.count));
    else set('hlv_numbers', advised.numbers.join(', '));
    set('hlv_progression', advised.progression.join(','));
    byId('play_base_unit').value = String(advised.base_unit);
    say('The advised settings are in the form.', 'info');
}

// The layout -------------------------------------------------------------------

function cell(spot, text, row, column, classes) {
    const element = document.createElement('div');
    element.className = 'cell ' + classes;
    element.dataset.spot = spot;
    element.textContent = text;
    element.style.gridRow = row;
    element.style.gridColumn = column;
    return element;
}

function buildLayout() {
    const cells = [cell('straight-0', '0', '1 / 4', '1', 'green')];
    for (let column = 0; column < 12; column++) {
        for (let row = 0; row < 3; row++) {
            const number = 3 * column + 3 - row;
            cells.push(cell(`straight-${number}`, String(number), String(row + 1), String(column + 2), colour(number)));
        }
    }
    DOUBLE_STREETS.forEach((first, i) => {
        const low = 3 * first - 2;
        cells.push(cell(`six-${first}`, `${low}–${low + 5}`, '4', `${2 * i + 2} / span 2`, 'outside'));
    });
    cells.push(cell('black', 'Black', '5', '2 / span 12', 'outside'));
    byId('layout').replaceChildren(...cells);
}

function drawRound(round) {
    const layout = byId('layout');
    layout.querySelectorAll('.chip').forEach((chip) => chip.remove());
    layout.querySelectorAll('.won').forEach((spot) => spot.classList.remove('won'));
    for (const {spot, amount} of round.chips) {
        const chip = document.createElement('span');
        chip.className = 'chip';
        chip.textContent = amount;
        layout.querySelector(`[data-spot="${spot}"]`).append(chip);
    }
    layout.querySelector(`[data-spot="straight-${round.number}"]`).classList.add('won');
    const winning = byId('winning');
    winning.textContent = String(round.number);
    winning.className = 'number ' + colour(round.number);
    byId('spin').textContent = String(round.spin);
    byId('results').replaceChildren(...round.results.map((number) => {
        const item = document.createElement('li');
        item.textContent = String(number);
        item.className = colour(number);
        return item;
    }));
    byId('round_line').textContent = `Spin ${round.spin}: ${round.number}; `
        + `staked ${round.staked}, returned ${round.returned}; the table counts ${round.account} for the player`;
}

// The balance chart --------------------------------------------------------------

function svg(name, attributes, text) {
    const element = document.createElementNS('http://www.w3.org/2000/svg', name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (text !== undefined) element.textContent = text;
    return element;
}

function drawChart() {
    const chart = byId('chart');
    const [left, right, top, bottom] = [56, 630, 12, 236];
    const points = shown.points;
    let low = Math.min(shown.goal_line, shown.loss_floor, shown.balance);
    let high = Math.max(shown.goal_line, shown.loss_floor, shown.balance);
    for (const [, value] of points) {
        low = Math.min(low, value);
        high = Math.max(high, value);
    }
    const pad = (high - low) * 0.05 || 1;
    low -= pad;
    high += pad;
    const lastSpin = Math.max(10, points.length ? points[points.length - 1][0] : 0);
    const x = (spin) => left + (right - left) * spin / lastSpin;
    const y = (value) => bottom - (bottom - top) * (value - low) / (high - low);
    const level = (value, kind, label) => [
        svg('line', {class: kind, x1: left, x2: right, y1: y(value), y2: y(value)}),
        svg('text', {x: left + 4, y: y(value) - 3}, `${label} ${value}`),
    ];
    chart.replaceChildren(
        svg('line', {class: 'axis', x1: left, x2: left, y1: top, y2: bottom}),
        svg('line', {class: 'axis', x1: left, x2: right, y1: bottom, y2: bottom}),
        svg('text', {x: left - 4, y: bottom + 14, 'text-anchor': 'end'}, 'spin 0'),
        svg('text', {x: right, y: bottom + 14, 'text-anchor': 'end'}, String(lastSpin)),
        ...level(shown.goal_line, 'goal', 'goal'),
        ...level(shown.loss_floor, 'floor', 'loss floor'),
        ...level(shown.balance, 'start', 'start'),
        svg('polyline', {
            id: 'balance_line', class: 'balance', 'data-points': String(points.length),
            points: points.map(([spin, value]) => `${x(spin).toFixed(1)},${y(value).toFixed(1)}`).join(' '),
        }),
    );
}

// The play's events ---------------------------------------------------------------
//
// Events only change what the page knows of the play; the page is drawn from
// it at most once a frame, however fast the rounds come.

let drawing = null;

function drawSoon(part) {
    shown.stale.add(part);
    if (drawing === null) drawing = requestAnimationFrame(draw);
}

function draw() {
    drawing = null;
    const stale = shown.stale;
    shown.stale = new Set();
    if (stale.has('round')) drawRound(shown.round);
    if (stale.has('chart')) {
        drawChart();
        const points = shown.points;
        if (points.length) byId('balance').textContent = String(points[points.length - 1][1]);
    }
    if (stale.has('log')) {
        const log = byId('log');
        log.textContent = shown.lines.join('\n');
        log.scrollTop = log.scrollHeight;
        if (shown.status) {
            byId('state').textContent = shown.status.state;
            byId('step').textContent = shown.status.step;
            byId('stake').textContent = shown.status.stake;
        }
    }
}

function resetPlay(started) {
    shown = {...started, points: [], lines: [], round: null, status: null, stale: new Set(), playing: true};
    document.body.dataset.play = String(started.play);
    byId('log').textContent = '';
    byId('outcome').hidden = true;
    byId('odds').hidden = true;
    for (const id of ['winning', 'spin', 'state', 'step', 'stake', 'balance']) byId(id).textContent = '–';
    byId('winning').className = 'number';
    byId('results').replaceChildren();
    byId('round_line').textContent = `${started.table}, seed ${started.seed}, ${started.described}, `
        + `base unit ${started.base_unit}, balance ${started.balance}, goal ${started.goal}, `
        + `loss limit ${started.loss_limit}, rounds of ${started.round_seconds} s shown at ${started.speed} × real time`;
    byId('reading').textContent = `${started.described} (the strategy gets ${started.settings})`;
    byId('refusals').replaceChildren();
    // A page opened during the play shows the play's own fields.
    for (const name of ['table', 'balance', 'goal', 'loss_limit', 'base_unit', 'round_seconds', 'speed']) {
        byId(`play_${name}`).value = String(started[name]);
    }
    buildLayout();
    drawChart();
    setPlaying(true);
}

function addRound(round) {
    shown.round = round;
    drawSoon('round');
}

function addLine({text, status}) {
    shown.lines.push(text);
    if (shown.lines.length > 2 * LOG_LINES) shown.lines.splice(0, shown.lines.length - LOG_LINES);
    if (status) shown.status = status;
    drawSoon('log');
}

function addPoints({points}) {
    shown.points.push(...points);
    drawSoon('chart');
}

function signed(amount) {
    const text = Math.abs(amount).toFixed(2);
    return (amount < 0 && text !== '0.00' ? '-' : '+') + text;
}

function showOdds(odds, note) {
    // Chances to the hundredth of a percent and amounts to the cent, as the command line's odds.
    const rows = !odds ? [] : odds.error ? [['not worked out', odds.error]]
        : Object.entries(odds.outcomes).map(([word, p]) => [word, `${(100 * p).toFixed(2)} %`])
            .concat([['mean result', signed(odds.expected_profit)], ['mean real bets', odds.expected_bets.toFixed(1)]]);
    byId('odds_table').replaceChildren(...rows.map((cells) => {
        const row = document.createElement('tr');
        row.replaceChildren(...cells.map((text) => Object.assign(document.createElement('td'), {textContent: text})));
        return row;
    }));
    byId('odds_note').textContent = note || '';
    byId('odds').hidden = !odds && !note;
}

// What the strategy will read, and the odds, as the fields change ------------------

function fieldsQuery() {
    const query = new URLSearchParams();
    const form = strategyForm();
    if (form) for (const [name, value] of new FormData(form)) query.append(name, value);
    for (const [name, value] of new FormData(byId('table_form'))) query.append(name, value);
    return query;
}

let asked = 0;  // the latest question to the server; older answers are dropped
let askSoon = null;

function readingSoon() {
    clearTimeout(askSoon);
    askSoon = setTimeout(() => {
        showReading();
        if (oddsInstalled) offerBestChip();
    }, 250);
}

async function showReading() {
    if (shown && shown.playing) return;  // during a play, the page shows the play's own
    const mine = ++asked;
    const answer = await fetch('/reading?' + fieldsQuery());
    if (!answer.ok || mine !== asked) return;
    const reading = await answer.json();
    if (shown && shown.playing) return;
    byId('reading').textContent = reading.described ? `${reading.described} (the strategy gets ${reading.settings})`
        : 'nothing it can play as typed: see below';
    byId('refusals').replaceChildren(...reading.refused.map(({message}) =>
        Object.assign(document.createElement('li'), {textContent: message})));
    const names = new Set(reading.refused.map(({field}) => field));
    const form = strategyForm();
    for (const field of [...document.querySelectorAll('#table_form [name]'),
        ...(form ? form.querySelectorAll('[name]') : [])]) {
        // Inline, for the strategy page's fields too, which the table page's style sheet does not reach.
        field.classList.toggle('refused', names.has(field.name));
        field.style.outline = names.has(field.name) ? '2px solid #b00020' : '';
    }
    showOdds(reading.odds, reading.odds ? 'Before Start: the exact odds of these settings.' : reading.odds_note);
}

function showEnd(ending) {
    setPlaying(false);
    if (shown) shown.playing = false;
    readingSoon();  // between plays, the fields' own reading and odds again
    byId('outcome').hidden = false;
    say(ending.error ? 'The play failed.' : `The play has ended: ${ending.outcome || 'no outcome'}.`,
        ending.error ? 'error' : 'info');
    if (ending.error) {
        byId('outcome_word').textContent = 'none';
        byId('ledger_line').textContent = ending.error;
        byId('files').hidden = true;
        return;
    }
    byId('outcome_word').textContent = ending.outcome || 'none';
    byId('ledger_line').textContent = ending.line;
    byId('summary').textContent = ending.summary.join('\n');
    byId('ledger_line').className = ending.agree ? 'agree' : 'differ';
    byId('files').hidden = false;
    for (const name of ['chart', 'records', 'email']) {
        const link = byId(`${name}_link`);
        link.hidden = !ending.files[name];
        if (ending.files[name]) link.href = ending.files[name];
    }
}

function follow() {
    const events = new EventSource('/events');
    const on = (kind, show) => events.addEventListener(kind, (event) => show(JSON.parse(event.data)));
    on('start', resetPlay);
    on('round', addRound);
    on('line', addLine);
    on('balance', addPoints);
    on('odds', (odds) => showOdds(odds, 'The exact odds of the play under way.'));
    on('stopping', () => say('Stopping: the table closes after this round.', 'info'));
    on('end', showEnd);
    events.addEventListener('open', () => { byId('connection').textContent = 'connected to the table'; });
    events.addEventListener('error', () => { byId('connection').textContent = 'reconnecting…'; });
}

async function load() {
    buildLayout();
    const state = await (await fetch('/state')).json();
    tables = state.tables;
    const choice = byId('play_table');
    choice.replaceChildren(...Object.keys(tables).map((name) => new Option(name, name)));
    showChips();
    setPlaying(state.playing);
    byId('start').addEventListener('click', start);
    byId('stop').addEventListener('click', stop);
    choice.addEventListener('change', showChips);
    byId('table_form').addEventListener('input', readingSoon);
    byId('table_form').addEventListener('change', readingSoon);
    byId('replay').addEventListener('click', () => {
        byId('play_seed').value = String(shown.seed);
        readingSoon();
    });
    oddsInstalled = state.odds;  // the best chip is then offered with the reading, as the fields change
    if (state.odds) {
        byId('advice_section').hidden = false;
        byId('advise').addEventListener('click', advise);
        byId('use_advice').addEventListener('click', useAdvice);
    }
    const frame = byId('strategy_frame');
    frame.addEventListener('load', adoptStrategyPage);
    if (frame.contentDocument && frame.contentDocument.readyState === 'complete') adoptStrategyPage();
    follow();
}

document.addEventListener('DOMContentLoaded', load);
