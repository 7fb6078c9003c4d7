// The id of a process that has ended, for tests of what the engine does with
// the leftovers of a writer that died.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline long ended_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

}  // namespace testsupport
