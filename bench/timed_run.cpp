// Runs one command and prints one line about it: wall time, user and system time, peak resident set
// and how it ended, all from the clock and wait4. The command inherits this process's CPU affinity
// (start this under taskset -c N) and is killed when it outlives the timeout.
//
// The peak resident set that wait4 reports for a child includes the memory of the process it was
// spawned from, so the harness spawns commands from this small program rather than from Python.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static volatile sig_atomic_t timed_out = 0;
static volatile pid_t child = 0;

static void on_alarm(int) {
    timed_out = 1;
    if (child > 0) {
        kill(child, SIGKILL);
    }
}

static long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

static long long micros(const timeval& tv) {
    return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec;
}

// The CPUs this process may run on, as "2,14" (what the command inherits).
static void affinity_text(char* buffer, size_t size) {
    cpu_set_t set;
    CPU_ZERO(&set);
    buffer[0] = '\0';
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        snprintf(buffer, size, "unknown");
        return;
    }
    size_t used = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && used + 8 < size; cpu++) {
        if (CPU_ISSET(cpu, &set)) {
            used += static_cast<size_t>(snprintf(buffer + used, size - used, "%s%d", used ? "," : "", cpu));
        }
    }
}

static int usage() {
    fprintf(stderr, "usage: timed_run TIMEOUT_SECONDS OUTPUT_FILE COMMAND [ARG...]\n"
                    "  runs COMMAND with stdin from /dev/null and stdout and stderr to OUTPUT_FILE,\n"
                    "  then prints: wall_ns user_us sys_us maxrss_kib status signal timed_out cpus\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        return usage();
    }
    char* end = nullptr;
    double timeout = strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(timeout > 0)) {
        fprintf(stderr, "timed_run: the timeout must be a positive number of seconds, not '%s'\n", argv[1]);
        return 2;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);  // no SA_RESTART: wait4 returns EINTR and is retried

    long long start = now_ns();
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[3], &actions, nullptr, argv + 3, environ);
    if (err != 0) {
        fprintf(stderr, "timed_run: cannot run %s: %s\n", argv[3], strerror(err));
        return 2;
    }
    child = pid;
    itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = static_cast<time_t>(timeout);
    timer.it_value.tv_usec = static_cast<suseconds_t>((timeout - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) {
        timer.it_value.tv_usec = 1;
    }
    setitimer(ITIMER_REAL, &timer, nullptr);

    int status = 0;
    rusage usage_of_child;
    memset(&usage_of_child, 0, sizeof usage_of_child);
    while (wait4(pid, &status, 0, &usage_of_child) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "timed_run: wait4: %s\n", strerror(errno));
            return 2;
        }
    }
    long long wall = now_ns() - start;
    memset(&timer, 0, sizeof timer);
    setitimer(ITIMER_REAL, &timer, nullptr);

    char cpus[512];
    affinity_text(cpus, sizeof cpus);
    printf("wall_ns=%lld user_us=%lld sys_us=%lld maxrss_kib=%ld status=%d signal=%d timed_out=%d cpus=%s\n",
           wall, micros(usage_of_child.ru_utime), micros(usage_of_child.ru_stime), usage_of_child.ru_maxrss,
           WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
           static_cast<int>(timed_out), cpus);
    return 0;
}
