/* Runs several commands in turn, round after round, so that the load of a
 * shared machine falls on all of them alike (hyperfine runs each command's
 * runs one block after the other), and prints for each its median and mean
 * wall time, its median CPU time (user + system, from wait4) and its median
 * page faults, with the ratio of the medians to the last command's.
 *
 *   alternate RUNS WARMUP NAME 'COMMAND ARGS...' [NAME 'COMMAND...' ...]
 *
 * A command is split at spaces (no quoting) and started with posix_spawn,
 * its standard output and error going to /dev/null. Built by the benchmark
 * scripts with `gcc -O2`.
 */
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

typedef struct {
  const char* name;
  char* argv[64];
  double *wall, *cpu, *faults;
} Command;

static double seconds(const struct timespec* t) {
  return (double)t->tv_sec + (double)t->tv_nsec / 1e9;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, compare);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

static int run(Command* c, posix_spawn_file_actions_t* actions, double* wall,
               double* cpu, double* faults) {
  struct timespec start, end;
  pid_t pid;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (posix_spawn(&pid, c->argv[0], actions, NULL, c->argv, environ) != 0) {
    return -1;
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0) return -1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  *wall = seconds(&end) - seconds(&start);
  *cpu = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
         (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  *faults = (double)(usage.ru_minflt + usage.ru_majflt);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    fprintf(stderr, "usage: alternate RUNS WARMUP NAME COMMAND [NAME COMMAND]...\n");
    return 2;
  }
  int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  int n = (argc - 3) / 2;
  Command* commands = calloc((size_t)n, sizeof *commands);
  for (int i = 0; i < n; ++i) {
    Command* c = &commands[i];
    c->name = argv[3 + 2 * i];
    int k = 0;
    for (char* word = strtok(argv[4 + 2 * i], " "); word && k < 63;
         word = strtok(NULL, " ")) {
      c->argv[k++] = word;
    }
    c->wall = calloc((size_t)runs, sizeof(double));
    c->cpu = calloc((size_t)runs, sizeof(double));
    c->faults = calloc((size_t)runs, sizeof(double));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  for (int round = -warmup; round < runs; ++round) {
    for (int i = 0; i < n; ++i) {
      /* Each round starts with another command, so none is always first. */
      Command* c = &commands[(i + (round < 0 ? 0 : round)) % n];
      double wall, cpu, faults;
      if (run(c, &actions, &wall, &cpu, &faults) != 0) {
        fprintf(stderr, "cannot run %s\n", c->name);
        return 1;
      }
      if (round >= 0) {
        c->wall[round] = wall;
        c->cpu[round] = cpu;
        c->faults[round] = faults;
      }
    }
  }
  double* means = calloc((size_t)n, sizeof(double));
  for (int i = 0; i < n; ++i) {
    for (int r = 0; r < runs; ++r) means[i] += commands[i].wall[r] / runs;
  }
  double baseWall = median(commands[n - 1].wall, runs);
  double baseCpu = median(commands[n - 1].cpu, runs);
  printf("%-24s %10s %10s %10s %8s %12s %8s\n", "command", "median ms",
         "mean ms", "cpu ms", "faults", "wall ratio", "cpu ratio");
  for (int i = 0; i < n; ++i) {
    Command* c = &commands[i];
    double w = median(c->wall, runs), u = median(c->cpu, runs);
    printf("%-24s %10.3f %10.3f %10.3f %8.0f %12.2f %8.2f\n", c->name,
           w * 1e3, means[i] * 1e3, u * 1e3, median(c->faults, runs),
           w / baseWall, u / baseCpu);
  }
  return 0;
}
