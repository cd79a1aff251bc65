/*
 * Runs a call in a forked child and returns its string result through a pipe. A call that blocks
 * forever is then ended by the child's alarm instead of stalling the test process.
 */
#include "BoundedCall.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

std::optional<std::string> callInChildWithin(std::chrono::seconds limit, const std::function<std::string()>& call)
{
    int channel[2];
    if (pipe(channel) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // When the limit passes, SIGALRM ends the child unless a handler is installed; a limit of
        // zero sets no alarm.
        alarm(static_cast<unsigned>(limit.count()));
        const std::string result = call();
        for (size_t written = 0; written < result.size();) {
            const ssize_t n = write(channel[1], result.data() + written, result.size() - written);
            if (n <= 0) {
                _exit(EXIT_FAILURE);
            }
            written += static_cast<size_t>(n);
        }
        // No destructors, no atexit handlers: they belong to the test process.
        _exit(EXIT_SUCCESS);
    }
    // The write end is closed in the parent on both paths, so the read loop sees end of file once
    // the child exits.
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return std::nullopt;
    }
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != EXIT_SUCCESS) {
        return std::nullopt;
    }
    return result;
}
