#include "app/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Times a path is opened again when it no longer names the file just locked (removed or
// replaced meanwhile by someone else); after that the file is taken as it is.
constexpr int kReopenAttempts = 8;

std::string reason(const char *verb, const std::string &path, int error) {
  return std::string("cannot ") + verb + " '" + path + "': " + std::strerror(error);
}

}  // namespace

RunFiles::~RunFiles() { close_all(); }

std::size_t RunFiles::add(const std::string &path, bool stream) {
  File f;
  f.path = path;
  f.wants_stream = stream;
  files_.push_back(f);
  return files_.size() - 1;
}

void RunFiles::add_input(const std::string &path, const std::string &what) { inputs_.push_back(Input{path, what}); }

bool RunFiles::open_one(File *f, std::string *problem) {
  const char *const path = f->path.c_str();
  for (int attempt = 0;; ++attempt) {
    int fd;
    bool created;
    // Made here (and so removed if the run is refused), or opened as it is.
    for (;;) {
      fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd >= 0;
      if (fd < 0 && errno == EEXIST) fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EINTR || (stop_ != nullptr && *stop_ != 0)) break;
    }
    if (fd < 0) {
      *problem = reason("open", f->path, errno);
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      *problem = reason("open", f->path, errno);
      ::close(fd);
      return false;
    }
    f->regular = S_ISREG(st.st_mode);
    if (f->regular) {
      // A file system without locks (ENOLCK) is written unlocked.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (::fcntl(fd, F_SETLK, &lock) != 0 && (errno == EACCES || errno == EAGAIN)) {
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        const bool known = ::fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
        *problem = "'" + f->path + "' is being written by another run" +
                   (known ? " (pid " + std::to_string(holder.l_pid) + ")" : "");
        ::close(fd);  // the other run may have opened a file made here: it stays
        return false;
      }
      struct stat now {};
      if (attempt < kReopenAttempts &&
          (::stat(path, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        ::close(fd);
        continue;
      }
    }
    f->fd = fd;
    f->created = created;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    return true;
  }
}

bool RunFiles::check_one(const File &f, std::string *problem) const {
  if (!f.regular) return true;
  for (const Input &in : inputs_) {
    struct stat st {};
    const bool known = in.path == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(in.path.c_str(), &st) == 0;
    if (known && st.st_dev == f.dev && st.st_ino == f.ino) {
      *problem = "'" + f.path + "' is the same file as " + in.what +
                 (in.path == "-" ? " (standard input)" : " '" + in.path + "'") + ", which the run reads";
      return false;
    }
  }
  for (const File &g : files_) {
    if (&g == &f) break;
    if (g.fd >= 0 && g.regular && g.dev == f.dev && g.ino == f.ino) {
      *problem = "'" + f.path + "' and '" + g.path + "' are the same file, and the run writes both";
      return false;
    }
  }
  return true;
}

bool RunFiles::claim(std::string *problem) {
  std::size_t first = 0;
  while (first < files_.size() && files_[first].fd >= 0) ++first;
  for (std::size_t i = first; i < files_.size(); ++i) {
    if (open_one(&files_[i], problem) && check_one(files_[i], problem)) continue;
    const int e = errno;
    for (std::size_t j = first; j <= i; ++j) release(&files_[j], !started_);
    errno = e;
    return false;
  }
  return true;
}

bool RunFiles::start(std::string *problem) {
  started_ = true;  // from here on the files are the run's, whatever becomes of it
  for (File &f : files_) {
    if (!f.wants_stream || f.fd < 0 || f.stream != nullptr) continue;
    if (f.regular && ::ftruncate(f.fd, 0) != 0) {
      *problem = reason("open", f.path, errno);
      return false;
    }
    f.stream = ::fdopen(f.fd, "w");
    if (f.stream == nullptr) {
      *problem = reason("open", f.path, errno);
      return false;
    }
  }
  return true;
}

std::string RunFiles::close_streams() {
  std::string problem;
  for (File &f : files_) {
    if (f.stream == nullptr) continue;
    if (std::fclose(f.stream) != 0 && problem.empty()) problem = reason("close", f.path, errno);
    f.stream = nullptr;
    f.fd = -1;
  }
  return problem;
}

void RunFiles::release(File *f, bool remove) {
  // Removed while still locked, so that no other run takes the name in between.
  if (remove && f->created && f->fd >= 0) ::unlink(f->path.c_str());
  if (f->stream != nullptr) {
    std::fclose(f->stream);
  } else if (f->fd >= 0) {
    ::close(f->fd);
  }
  f->stream = nullptr;
  f->fd = -1;
  f->created = false;
}

void RunFiles::discard(std::size_t i) {
  files_[i].created = true;
  release(&files_[i], true);
}

void RunFiles::close_all() {
  for (File &f : files_) release(&f, !started_);
}
