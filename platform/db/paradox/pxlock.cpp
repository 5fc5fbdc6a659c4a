/*
 * Takes and tests locks between processes on a table's open .DB descriptor with
 * open-file-description fcntl locks at offsets from 2^62 upward, each region a span of 2^22 bytes
 * indexed by process id. Take and Release lock the byte at the region start plus this process's
 * id. TakeRecord locks a range from the region start whose length is that id plus one. Probe asks
 * the kernel for the first conflicting lock and turns its offset or length back into a process id.
 * The writer mutex is one byte just below 2^62, polled until the limit SetMutexWaitLimit sets.
 */
#include "platform/db/paradox/pxlock.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

#include "platform/db/paradox/pxerror.h"

namespace paradox::detail {

namespace {

constexpr uint64_t kBase = 1ull << 62;
constexpr uint64_t kSpan = 1ull << 22;  // process ids stay below 2^22 on Linux

// Region R starts at 2^62 + R * 2^22; even the lease and waiting regions past Record's 2^36 names
// end near 2^62 + 2^58, inside a signed 64-bit off_t.
uint64_t Start(uint64_t region) { return kBase + region * kSpan; }

// Returns true when the lock was set and false when a conflicting lock stands (EAGAIN or EACCES);
// EINTR retries and any other error throws. Every caller here passes wait false.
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
    ThrowSystemError(errno, "lock", "the table");
  }
}

// getpid() is a system call each time; every lock and unlock needs it. The
// cached value is dropped in a forked child, which has a process id of its own.
std::atomic<long> cachedPid{0};

long OwnPid() {
  long p = cachedPid.load(std::memory_order_relaxed);
  if (p == 0) {
    static const bool registered = [] {
      pthread_atfork(nullptr, nullptr, [] { cachedPid.store(0, std::memory_order_relaxed); });
      return true;
    }();
    (void)registered;
    p = static_cast<long>(getpid());
    cachedPid.store(p, std::memory_order_relaxed);
  }
  // Reduced modulo 2^22 so the offset it adds always falls inside one region's span.
  return p % static_cast<long>(kSpan);
}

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
  // A missing /proc entry leaves "?" for the user and the program.
  std::ifstream comm(proc + "/comm");
  if (comm) std::getline(comm, program);
  char host[256] = {};
  // One byte is kept back so the name stays terminated even when gethostname truncates it.
  gethostname(host, sizeof host - 1);
  return user + "@" + host + " (" + program + ", pid " + std::to_string(pid) + ")";
}

bool Locker::Probe(uint64_t first, uint64_t count, bool exclusive, std::string* holder) const {
  struct flock fl = {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(Start(first));
  fl.l_len = static_cast<off_t>(count * kSpan);
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) ThrowSystemError(errno, "examine the locks of", path_);
  // The lock found conflicts; at is its start within its region. Example: process 1234's Take lock
  // starts 1234 bytes in, so at is 1234; its record lock starts at the region start (at 0) with
  // length 1235, so the id is 1235 - 1.
  if (fl.l_type == F_UNLCK) return false;
  if (holder) {
    // A byte of its own process id, or (record locks) a range from the
    // region's start whose length is that id + 1.
    const uint64_t at = (static_cast<uint64_t>(fl.l_start) - kBase) % kSpan;
    *holder = DescribeProcess(static_cast<long>(at != 0 ? at : static_cast<uint64_t>(fl.l_len) - 1));
  }
  return true;
}

bool Locker::TakeRecord(uint64_t region, std::string* holder) {
  if (SetLock(fd_, F_WRLCK, Start(region), 1 + OwnPid(), false)) return true;
  // When the probe meets no conflicting lock any more, this process is named instead.
  if (holder && !Probe(region, 1, true, holder)) *holder = DescribeProcess(OwnPid());
  return false;
}

void Locker::ReleaseRecord(uint64_t region) { SetLock(fd_, F_UNLCK, Start(region), 1 + OwnPid(), false); }

bool Locker::Take(uint64_t region, bool exclusive, std::string* holder) {
  if (SetLock(fd_, exclusive ? F_WRLCK : F_RDLCK, Start(region) + OwnPid(), 1, false)) return true;
  if (holder) *holder = DescribeProcess(OwnPid());
  return false;
}

void Locker::Release(uint64_t region) { SetLock(fd_, F_UNLCK, Start(region) + OwnPid(), 1, false); }

std::atomic<int> mutexWaitMs{5000};

int MutexWaitLimit() { return mutexWaitMs.load(); }

uint64_t KeyLockName(const uint8_t* key, size_t n) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (size_t i = 0; i < n; ++i) h = (h ^ key[i]) * 1099511628211ull;
  return (h ^ (h >> kRecordNameBits)) & ((1ull << kRecordNameBits) - 1);
}

bool Locker::LockMutex(bool shared) {
  const short type = shared ? F_RDLCK : F_WRLCK;
  if (SetLock(fd_, type, kBase - 1, 1, false)) return true;
  // Held: poll with short sleeps (a kernel wait could not be bounded).
  using Clock = std::chrono::steady_clock;
  // Sleeps 20, 40, 80 ... 1280 microseconds and then 2 ms each, trying after each sleep until the
  // deadline has passed.
  const auto deadline = Clock::now() + std::chrono::milliseconds(MutexWaitLimit());
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    std::this_thread::sleep_for(pause);
    if (SetLock(fd_, type, kBase - 1, 1, false)) return true;
    if (Clock::now() >= deadline) return false;
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
}
void Locker::UnlockMutex() { SetLock(fd_, F_UNLCK, kBase - 1, 1, false); }

}  // namespace paradox::detail

namespace paradox {
void SetMutexWaitLimit(int milliseconds) { detail::mutexWaitMs.store(milliseconds); }
}  // namespace paradox
