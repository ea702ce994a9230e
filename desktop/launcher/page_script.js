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
  window.vindleReportDone = () => {};
  window.vindleReport = () => {};
  function controls() {
    box("vindle-smooth-motion", SMOOTH_MOTION, "Smooth Motion", "smooth-motion");
    box("vindle-auto-scale", AUTO_SCALE, "Lower resolution when slow", "auto-scale",
        "When the game can't keep up, draw it at a lower resolution until it can.");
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
  void REASONS;
})();
