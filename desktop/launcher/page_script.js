// Injected into the launcher page's main frame at document start, before the
// page's own scripts. Gives the page the launcher API it calls and posts its
// requests to the launcher as message lines.
(function () {
  "use strict";
  if (location.origin !== LAUNCHER_ORIGIN) return;
  const TOKEN = LAUNCHER_TOKEN;
  const GAMES = GAME_URLS;
  const REASONS = REPORT_REASONS;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  if (!window.ipc && channel) {
    Object.defineProperty(window, "ipc", {
      value: Object.freeze({ postMessage: (text) => channel.postMessage(text) }),
    });
  }
  const ipc = window.ipc;
  function post(...lines) {
    if (ipc) ipc.postMessage([TOKEN].concat(lines).join("\n"));
  }
  function resolve(url) {
    try { return new URL(url, location.href).href; } catch (e) { return String(url); }
  }
  function game(key) {
    if (Object.prototype.hasOwnProperty.call(GAMES, key)) return GAMES[key];
    const w = window.gameWindows;
    if (w && w[key] && w[key].url) return resolve(w[key].url);
    return null;
  }
  function shownName(key) {
    const el = document.getElementById(key);
    return el ? el.textContent.replace(/\s+/g, " ").trim() : "";
  }

  const starting = new Map();
  function redraw() {
    const root = document.documentElement;
    if (root) root.classList.toggle("vindle-starting", starting.size > 0);
    let note = document.getElementById("vindle-starting");
    if (starting.size === 0) {
      if (note) note.remove();
      return;
    }
    if (!document.body || !document.head) return;
    if (!document.getElementById("vindle-starting-style")) {
      const style = document.createElement("style");
      style.id = "vindle-starting-style";
      style.textContent =
        "html.vindle-starting, html.vindle-starting * { cursor: progress !important; }" +
        "#vindle-starting { position: fixed; left: 50%; top: 50%; transform: translate(-50%, -50%);" +
        " z-index: 2147483647; pointer-events: none; display: flex; flex-direction: column; gap: 10px;" +
        " padding: 16px 22px; border-radius: 12px; background: rgba(12, 12, 16, 0.88); color: #fff;" +
        " box-shadow: 0 6px 24px rgba(0, 0, 0, 0.5); font: 600 16px/1.3 system-ui, sans-serif; }" +
        "#vindle-starting > div { display: flex; align-items: center; gap: 12px; }" +
        "#vindle-starting > div::before { content: ''; width: 18px; height: 18px; box-sizing: border-box;" +
        " border-radius: 50%; border: 3px solid rgba(255, 255, 255, 0.25); border-top-color: #fff;" +
        " animation: vindle-starting-spin 0.8s linear infinite; }" +
        "@keyframes vindle-starting-spin { to { transform: rotate(360deg); } }";
      document.head.appendChild(style);
    }
    if (!note) {
      note = document.createElement("div");
      note.id = "vindle-starting";
      note.setAttribute("role", "status");
      document.body.appendChild(note);
    }
    note.textContent = "";
    for (const entry of starting.values()) {
      const line = document.createElement("div");
      line.textContent = "Starting " + (entry.name || "the game") + "\u2026";
      note.appendChild(line);
    }
  }
  window.vindleStarting = function (url, name, on) {
    const old = starting.get(url);
    if (old) clearTimeout(old.timer);
    if (on) {
      const timer = setTimeout(() => window.vindleStarting(url, null, false), STARTING_TIMEOUT_MS);
      starting.set(url, { name: name || (old && old.name) || "", timer });
    } else {
      starting.delete(url);
    }
    redraw();
  };
  window.addEventListener("pageshow", (e) => {
    if (!e.persisted || starting.size === 0) return;
    for (const entry of starting.values()) clearTimeout(entry.timer);
    starting.clear();
    redraw();
  });
  function play(url, name, key) {
    if (starting.has(url)) return;
    window.vindleStarting(url, name, true);
    post("play", url, name, key || "");
  }

  window.interop = {
    clientVersion: () => INTEROP_VERSION,
    setGameWindows(windows) {
      const lines = [];
      for (const key of Object.keys(windows || {})) {
        const name = shownName(key);
        if (name !== "" && game(key) !== null) lines.push(key + "\t" + name);
      }
      post("games", ...lines);
    },
    launchGame(key) {
      const url = game(key);
      if (url !== null) play(url, shownName(key), key);
    },
    launchZelk(url) { play(resolve(url), shownName("zelk-button"), "zelk"); },
    launch3D() {
      const url = game("bramble3d");
      if (url !== null) post("open", url);
    },
    openExternalURL(url) { post("open", resolve(url)); },
    clearCookies() { post("clear"); },
    clearCache() { post("clear"); },
    launchUpdateLink() {},
  };

  function box(id, on, text, command, title) {
    const panel = document.querySelector("#clearOptions .panel-body");
    if (!panel || document.getElementById(id)) return;
    const label = document.createElement("label");
    label.style.cssText = "display: block; margin: 6px 0 0; font-weight: normal; cursor: pointer;";
    if (title) label.title = title;
    const input = document.createElement("input");
    input.type = "checkbox";
    input.id = id;
    input.checked = on;
    input.style.marginRight = "6px";
    input.addEventListener("change", () => post(command, input.checked ? "on" : "off"));
    label.appendChild(input);
    label.appendChild(document.createTextNode(text));
    panel.appendChild(label);
  }
  window.vindleSmoothMotion = (on) => {
    const el = document.getElementById("vindle-smooth-motion");
    if (el) el.checked = on;
  };
  window.vindleAutoScale = (on) => {
    const el = document.getElementById("vindle-auto-scale");
    if (el) el.checked = on;
  };

  // The report form: one at a time, inside a full-window backdrop.
  const REPORT_STYLE =
    "#vindle-report-backdrop { position: fixed; inset: 0; z-index: 2147483647; display: flex;" +
    " align-items: center; justify-content: center; background: rgba(0, 0, 0, 0.55);" +
    " font: 14px/1.4 system-ui, sans-serif; }" +
    "#vindle-report { box-sizing: border-box; width: min(440px, calc(100vw - 32px)); max-height: 94vh;" +
    " overflow: auto; padding: 18px 20px; border-radius: 12px; color: #fff;" +
    " background: rgba(18, 18, 24, 0.97); box-shadow: 0 6px 24px rgba(0, 0, 0, 0.5); color-scheme: dark; }" +
    "#vindle-report h2 { margin: 0; font-size: 18px; font-weight: 600; }" +
    "#vindle-report label { display: block; font-weight: 600; margin: 10px 0 4px; }" +
    "#vindle-report select, #vindle-report textarea, #vindle-report input[type=text] { box-sizing: border-box;" +
    " width: 100%; padding: 6px 8px; border-radius: 6px; border: 1px solid rgba(255, 255, 255, 0.25);" +
    " background: #23232c; color: #fff; font: inherit; }" +
    "#vindle-report select { -webkit-appearance: none; appearance: none; padding-right: 28px;" +
    " background-image: url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='12' height='8'%3E" +
    "%3Cpath d='M1 1l5 5 5-5' stroke='%23fff' stroke-width='2' fill='none'/%3E%3C/svg%3E\");" +
    " background-repeat: no-repeat; background-position: right 10px center; }" +
    "#vindle-report textarea { height: 96px; resize: vertical; }" +
    "#vindle-report .vindle-report-note { font-size: 12px; opacity: 0.7; margin: 6px 0 0; }" +
    "#vindle-report-status { padding: 8px 10px; border-radius: 6px; background: rgba(255, 255, 255, 0.08);" +
    " margin: 12px 0 0; }" +
    "#vindle-report details { font-size: 12px; margin: 10px 0 0; }" +
    "#vindle-report summary { cursor: pointer; }" +
    "#vindle-report pre { max-height: 160px; overflow: auto; white-space: pre-wrap; word-break: break-word;" +
    " font: 11px monospace; background: rgba(255, 255, 255, 0.06); margin: 6px 0 0; padding: 6px; }" +
    "#vindle-report .vindle-report-buttons { display: flex; justify-content: flex-end; gap: 8px;" +
    " margin: 14px 0 0; }" +
    "#vindle-report button { padding: 7px 18px; border-radius: 6px; border: none; font: inherit;" +
    " font-weight: 600; color: #fff; background: rgba(255, 255, 255, 0.14); cursor: pointer; }" +
    "#vindle-report-send { background: #2f7de1 !important; }" +
    "#vindle-report button:disabled { opacity: 0.45; cursor: default; }";
  function reportGames() {
    const keys = [];
    const add = (key) => {
      if (!keys.includes(key) && game(key) !== null) keys.push(key);
    };
    for (const key of Object.keys(GAMES)) add(key);
    const w = window.gameWindows;
    if (w && typeof w === "object") for (const key of Object.keys(w)) add(key);
    return keys.map((key) => ({ key, name: shownName(key) || key }));
  }
  function make(tag, props, parent) {
    const el = document.createElement(tag);
    Object.assign(el, props || {});
    if (parent) parent.appendChild(el);
    return el;
  }
  function openReport(preselect) {
    if (document.getElementById("vindle-report-backdrop") || !document.body) return;
    if (!document.getElementById("vindle-report-style") && document.head) {
      make("style", { id: "vindle-report-style", textContent: REPORT_STYLE }, document.head);
    }
    const backdrop = make("div", { id: "vindle-report-backdrop" });
    const dialog = make("div", { id: "vindle-report" }, backdrop);
    dialog.setAttribute("role", "dialog");
    make("h2", { textContent: "Report a problem" }, dialog);

    make("label", { textContent: "Which game?", htmlFor: "vindle-report-game" }, dialog);
    const gameSelect = make("select", { id: "vindle-report-game" }, dialog);
    const games = reportGames();
    for (const g of games) make("option", { value: g.key, textContent: g.name }, gameSelect);
    if (games.some((g) => g.key === preselect)) gameSelect.value = preselect;

    make("label", { textContent: "What went wrong?", htmlFor: "vindle-report-reason" }, dialog);
    const reasonSelect = make("select", { id: "vindle-report-reason" }, dialog);
    for (const [key, label] of REASONS) make("option", { value: key, textContent: label }, reasonSelect);
    if (REASONS.length > 0) reasonSelect.value = REASONS[0][0];

    make("label", { textContent: "Describe the problem", htmlFor: "vindle-report-text" }, dialog);
    const text = make("textarea", {
      id: "vindle-report-text", maxLength: 1000,
      placeholder: "What happened? What were you doing? Any details help.",
    }, dialog);
    const counter = make("div", { className: "vindle-report-note" }, dialog);
    make("label", { textContent: "Character name (optional)", htmlFor: "vindle-report-character" }, dialog);
    const character = make("input", { id: "vindle-report-character", type: "text", maxLength: 100 }, dialog);
    const status = make("div", { id: "vindle-report-status", hidden: true }, dialog);
    const details = make("details", {}, dialog);
    make("summary", { textContent: "What's sent" }, details);
    const sent = make("pre", {}, details);
    make("div", {
      className: "vindle-report-note",
      textContent: "The report has your PC's hardware and graphics details, and the end of the game's log. " +
        "Nothing is sent until you press Send.",
    }, dialog);
    const buttons = make("div", { className: "vindle-report-buttons" }, dialog);
    const cancel = make("button", { id: "vindle-report-cancel", type: "button", textContent: "Cancel" }, buttons);
    const send = make("button", { id: "vindle-report-send", type: "button", textContent: "Send" }, buttons);

    let sending = false;
    let done = false;
    let fields = null;
    function refresh() {
      const other = reasonSelect.value === "other";
      counter.textContent = text.value.length + " / 1000" + (other ? " (needed for Other)" : "");
      send.disabled = sending || done || games.length === 0 || (other && text.value.trim() === "");
    }
    function showFields() {
      if (!fields) return;
      sent.textContent = fields.map(([name, value]) => {
        if (name === "problemDesc") value = text.value;
        else if (name === "gamechar") value = character.value;
        return name + ": " + value;
      }).join("\n\n");
    }
    function askPreview() {
      if (!details.open) return;
      fields = null;
      sent.textContent = "";
      post("report-preview", JSON.stringify({ game: gameSelect.value, reason: reasonSelect.value }));
    }
    function close() {
      backdrop.remove();
      delete window.vindleReportPreview;
    }
    window.vindleReportPreview = (answer) => {
      if (!answer || answer.game !== gameSelect.value || answer.reason !== reasonSelect.value) return;
      fields = Array.isArray(answer.fields) ? answer.fields : [];
      showFields();
    };
    window.vindleReportDone = (result) => {
      if (!backdrop.isConnected) return;
      result = result || {};
      let line;
      if (result.status === "sent") {
        line = result.id ? "Sent: #" + result.id + ". Thank you!" : "Sent. Thank you!";
      } else if (result.status === "wait") {
        line = "Please wait a few minutes before sending another report.";
      } else if (result.status === "busy") {
        line = "The report server is busy, try again in a few minutes.";
      } else {
        line = "Couldn't send the report: " + (result.message || "unknown error");
      }
      status.textContent = line;
      status.hidden = false;
      sending = false;
      if (result.status === "sent") {
        done = true;
        cancel.textContent = "Close";
      }
      refresh();
    };
    text.addEventListener("input", () => { refresh(); showFields(); });
    character.addEventListener("input", showFields);
    reasonSelect.addEventListener("change", () => { refresh(); askPreview(); });
    gameSelect.addEventListener("change", askPreview);
    details.addEventListener("toggle", askPreview);
    send.addEventListener("click", () => {
      if (send.disabled) return;
      sending = true;
      send.disabled = true;
      status.textContent = "Sending\u2026";
      status.hidden = false;
      post("report", JSON.stringify({
        game: gameSelect.value, reason: reasonSelect.value, description: text.value, gamechar: character.value,
      }));
    });
    cancel.addEventListener("click", close);
    backdrop.addEventListener("keydown", (e) => {
      if (e.key === "Escape") close();
    });
    document.body.appendChild(backdrop);
    refresh();
    text.focus();
  }
  window.vindleReportDone = () => {};
  window.vindleReport = (preselect) => openReport(preselect);
  function reportLink() {
    const panel = document.querySelector("#clearOptions .panel-body");
    if (!panel || document.getElementById("vindle-report-open")) return;
    const link = make("a", { id: "vindle-report-open", href: "#", textContent: "Report a problem" }, panel);
    link.style.cssText = "display: block; margin: 8px 0 0; cursor: pointer;";
    link.addEventListener("click", (e) => {
      e.preventDefault();
      openReport(null);
    });
  }
  function controls() {
    box("vindle-smooth-motion", SMOOTH_MOTION, "Smooth Motion", "smooth-motion");
    box("vindle-auto-scale", AUTO_SCALE, "Lower resolution when slow", "auto-scale",
        "When the game can't keep up, draw it at a lower resolution until it can.");
    reportLink();
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", controls);
  else controls();
  document.addEventListener("click", (e) => {
    const cog = document.getElementById("cog");
    if (cog && e.target instanceof Node && cog.contains(e.target)) {
      post("smooth-motion");
      post("auto-scale");
    }
  }, true);
})();
