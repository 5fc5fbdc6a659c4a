#include "platform/db/paradox/pxlock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/db/paradox/pxerror.h"

namespace paradox::detail {

namespace {

constexpr uint64_t kBase = 1ull << 62;
constexpr uint64_t kSpan = 1ull << 22;  // process ids stay below 2^22 on Linux

uint64_t Start(uint64_t region) { return kBase + region * kSpan; }

bool SetLock(int fd, short type, uint64_t start, uint64_t len, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    ThrowSystemError(errno, "lock", "table");
  }
}

long OwnPid() { return static_cast<long>(getpid()) % static_cast<long>(kSpan); }

}  // namespace

std::string DescribeProcess(long pid) {
  std::string user = "?", program = "?";
  struct stat st;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (stat(proc.c_str(), &st) == 0) {
    struct passwd pw, *res = nullptr;
    char buf[1024];
    if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &res) == 0 && res)
      user = res->pw_name;
    else
      user = std::to_string(st.st_uid);
  }
  std::ifstream comm(proc + "/comm");
  if (comm) std::getline(comm, program);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return user + "@" + host + " (" + program + ", pid " + std::to_string(pid) + ")";
}

bool Locker::OthersHold(uint64_t region, bool exclusive, std::string* holder) const {
  // A holder may be between taking the whole range and keeping its own byte:
  // look again for a moment to name it.
  for (int attempt = 0; attempt < 50; ++attempt) {
    struct flock fl = {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(Start(region));
    fl.l_len = static_cast<off_t>(kSpan);
    if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) ThrowSystemError(errno, "examine the locks of", path_);
    if (fl.l_type == F_UNLCK) return false;
    if (fl.l_len == 1) {
      if (holder) *holder = DescribeProcess(static_cast<long>(fl.l_start - Start(region)));
      return true;
    }
    usleep(1000);
  }
  if (holder) *holder = "unknown";
  return true;
}

bool Locker::TryExclusive(uint64_t region, std::string* holder) {
  const uint64_t s = Start(region), pid = OwnPid();
  if (!SetLock(fd_, F_WRLCK, s, kSpan, false)) {
    OthersHold(region, true, holder);
    return false;
  }
  SetLock(fd_, F_UNLCK, s, pid, false);
  SetLock(fd_, F_UNLCK, s + pid + 1, kSpan - pid - 1, false);
  return true;
}

bool Locker::TryShared(uint64_t region, std::string* holder) {
  const uint64_t s = Start(region), pid = OwnPid();
  if (!SetLock(fd_, F_RDLCK, s, kSpan, false)) {
    OthersHold(region, false, holder);
    return false;
  }
  SetLock(fd_, F_UNLCK, s, pid, false);
  SetLock(fd_, F_UNLCK, s + pid + 1, kSpan - pid - 1, false);
  return true;
}

void Locker::Release(uint64_t region) { SetLock(fd_, F_UNLCK, Start(region), kSpan, false); }

void Locker::LockMutex() { SetLock(fd_, F_WRLCK, kBase - 1, 1, true); }
void Locker::UnlockMutex() { SetLock(fd_, F_UNLCK, kBase - 1, 1, false); }

}  // namespace paradox::detail
