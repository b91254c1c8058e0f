// Command calls with oversized bodies, as a hostile page sends them: `count` at a time,
// round after round, for `seconds`. Resolves to the number of rounds and a tally of the
// answers ("STATUS TEXT", or "failed ERROR" for a call that got no answer).
window.standinFlood = async function (command, mb, count, seconds) {
  "use strict";
  var body = '{"language":"' + "x".repeat(mb * 1048576) + '"}';
  var tally = {};
  var rounds = 0;
  var end = Date.now() + seconds * 1000;

  function call() {
    return fetch("ipc://localhost/" + command, { method: "POST", body: body, cache: "no-store" })
      .then(function (r) {
        return r.text().then(function (t) { return r.status + " " + t.slice(0, 200); });
      }, function (e) {
        return "failed " + String(e);
      });
  }

  while (Date.now() < end) {
    var calls = [];
    for (var i = 0; i < count; i++) calls.push(call());
    (await Promise.all(calls)).forEach(function (k) { tally[k] = (tally[k] || 0) + 1; });
    rounds++;
  }
  return { rounds: rounds, tally: tally };
};
