// Starts the S3 server of @20minutes/s3rver for the end-to-end tests:
//   node s3_server.js DIRECTORY PORT BUCKET...
// on 127.0.0.1, plain HTTP, with the buckets made at start.  It checks the
// signature of every signed request (no --allow-mismatched-signatures).
'use strict';

const S3rver = require('@20minutes/s3rver');

const [directory, port, ...buckets] = process.argv.slice(2);
const server = new S3rver({
  directory,
  address: '127.0.0.1',
  port: Number(port),
  silent: false,
  configureBuckets: buckets.map((name) => ({ name, configs: [] })),
});

server.run().then(
  ({ address, port: bound }) => console.log('listening on %s:%d', address, bound),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => server.close().then(() => process.exit(0)));
}
