// A fast stream sender for bench/stream_fast.sh, in Node.js with the `ws`
// package, over TLS on loopback. One HTTPS port answers what the monitor
// asks before it opens the stream (the connectivity probe, the token, the
// run's status: "running") and takes the WebSocket upgrade of
// /v3/models/RUN/monitor, where RUN is "run-N": it then sends N status
// messages of about 215 bytes as fast as the connection takes them and
// closes with 1000.
//
//   node bench/stream_sender.js CERT KEY         prints "port P", then serves
//   node bench/stream_sender.js --count URL CA   counts the messages of URL
//
// The counting client is the sender's own ceiling: it receives, decrypts
// and frames every message like a monitor but does nothing with it.
// Messages are corked in batches of 64, so the sender writes large TLS
// records, as a busy server does. Stops on SIGTERM or SIGINT.
'use strict';
const fs = require('fs');
const https = require('https');
const WebSocket = require('ws');

// 1000 distinct messages, sent in turn.
function makeMessages(run) {
  const out = [];
  for (let i = 0; i < 1000; ++i) {
    const loss = (1 / (1 + i)).toFixed(6);
    const accuracy = (1 - 1 / (2 + i)).toFixed(5);
    out.push(Buffer.from(JSON.stringify({
      metadata: {guid: run, created_at: '2026-12-17'},
      status: {
        state: 'running',
        message: `Iter ${String(i).padStart(7, '0')}, Minibatch Loss= ` +
            `${loss}, Training Accuracy= ${accuracy}, learning rate= ` +
            `0.000729, examples/s= 1234.5`,
      },
    })));
  }
  return out;
}

function sendAll(ws, run, count) {
  const messages = makeMessages(run);
  const socket = ws._socket;
  let sent = 0;
  const pump = () => {
    while (sent < count) {
      socket.cork();
      const end = Math.min(count, sent + 64);
      for (; sent < end; ++sent) {
        ws.send(messages[sent % messages.length], {binary: false});
      }
      socket.uncork();
      if (socket.writableNeedDrain) {
        socket.once('drain', pump);
        return;
      }
    }
    ws.close(1000);
  };
  pump();
}

function serve(certFile, keyFile) {
  const server = https.createServer(
      {cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile)},
      (request, reply) => {
        let body = '{}';
        const model = /^\/v3\/models\/([^/?]+)$/.exec(request.url);
        if (request.url.startsWith('/v3/identity/token')) {
          body = JSON.stringify({token: 'bench-token'});
        } else if (model) {
          body = JSON.stringify({
            metadata: {guid: model[1]},
            entity: {status: {state: 'running'}},
          });
        }
        reply.writeHead(200, {'Content-Type': 'application/json'});
        reply.end(body);
      });
  const wss = new WebSocket.WebSocketServer(
      {noServer: true, perMessageDeflate: false});
  server.on('upgrade', (request, socket, head) => {
    const match = /^\/v3\/models\/(run-(\d+))\/monitor/.exec(request.url);
    if (!match) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(request, socket, head, (ws) => {
      sendAll(ws, match[1], Number(match[2]));
    });
  });
  server.listen(0, '127.0.0.1', () => {
    console.log('port ' + server.address().port);
  });
  const stop = () => {
    for (const ws of wss.clients) ws.terminate();
    server.close(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

function count(url, caFile) {
  const ws = new WebSocket(
      url, 'wss', {ca: fs.readFileSync(caFile), perMessageDeflate: false});
  let n = 0;
  ws.on('message', () => {
    ++n;
  });
  ws.on('close', () => {
    console.log(String(n));
  });
  ws.on('error', (e) => {
    console.error(String(e));
    process.exit(1);
  });
}

if (process.argv[2] === '--count') {
  count(process.argv[3], process.argv[4]);
} else {
  serve(process.argv[2], process.argv[3]);
}
