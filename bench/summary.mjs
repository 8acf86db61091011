// Prints the rows the benchmarks recorded (bench/lib/rows.mjs) as one table, in the order they came.
import { readFileSync } from 'node:fs';

const file = process.argv[2] ?? process.env.OVEK_BENCH_ROWS;
if (!file) {
  console.error('usage: node bench/summary.mjs ROWS_FILE (or OVEK_BENCH_ROWS set)');
  process.exit(2);
}
const columns = ['measure', 'ours', 'peer', 'ratio', 'target'];
const rows = readFileSync(file, 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((line) => JSON.parse(line))
  .map((row) => columns.map((column) => String(row[column] ?? '—')));
const widths = columns.map((column, i) => Math.max(column.length, ...rows.map((row) => row[i].length)));
const line = (cells) => `| ${cells.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
console.log(line(columns));
console.log(`|${widths.map((width) => '-'.repeat(width + 2)).join('|')}|`);
for (const row of rows) console.log(line(row));
if (rows.length === 0) console.log('(no rows recorded)');
