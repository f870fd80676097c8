// A slow file system for tests and benches: shows SOURCE at MOUNTPOINT and waits
// DELAY_MS before every call, like a share on a poor network. With --log FILE it
// writes one line per call: "<call> <path> <caller's thread id>".
//
//   zm-slowfs [--log FILE] SOURCE MOUNTPOINT DELAY_MS
//
// It stays in the foreground; the mount goes when it ends (auto_unmount).
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse3/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

// Absolute source root filled by realpath in main; every callback puts the FUSE path, which starts
// with "/", after it, so "/a/b" under "/srv/x" becomes "/srv/x/a/b".
static char source[PATH_MAX];
// Microseconds slept per call; main converts DELAY_MS, so 250 becomes 250000.
static useconds_t delay;
// Null unless --log was given, and enter checks it before writing anything.
static FILE *logFile;
// FUSE may run callbacks on several threads at once, so one lock keeps each log line whole.
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;

// Every call passes here: the delay, the log line, the real path.
static void enter(const char *call, const char *path, char *real)
{
    if (logFile) {
        pthread_mutex_lock(&logLock);
        fprintf(logFile, "%s %s %d\n", call, path, (int)fuse_get_context()->pid);
        // Flushed at once so a test reading the log while the mount is still up sees every call so
        // far.
        fflush(logFile);
        pthread_mutex_unlock(&logLock);
    }
    // The sleep comes after the log line and before the real work, so the log shows when a call
    // arrived, not when it finished.
    usleep(delay);
    snprintf(real, PATH_MAX, "%s%s", source, path);
}

// Declares real in the caller's scope for the matching system call, so a function can use ENTER
// only once.
#define ENTER(call, path) \
    char real[PATH_MAX];  \
    enter(call, path, real)

// Turns the libc answer (-1 and errno) into the FUSE one (negative errno) and passes other values
// through: lstat failing with ENOENT gives -ENOENT.
static int result(int value)
{
    return value < 0 ? -errno : value;
}

static void *slowInit(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    (void)conn;
    // Nothing answered from the kernel's caches: every call reaches us.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    // direct_io keeps reads and writes out of the page cache, so each one reaches slowRead or
    // slowWrite and pays the delay.
    cfg->direct_io = 1;
    // use_ino reports the source's own inode numbers instead of numbers made up by FUSE.
    cfg->use_ino = 1;
    return NULL;
}

static int slowGetattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    ENTER("getattr", path);
    // lstat, not stat, so a symlink shows as a link and its target is asked for through readlink.
    return result(lstat(real, st));
}

static int slowAccess(const char *path, int mask)
{
    ENTER("access", path);
    return result(access(real, mask));
}

static int slowReadlink(const char *path, char *buf, size_t size)
{
    ENTER("readlink", path);
    // One byte is kept back for the terminator, because readlink writes none; a longer target is
    // cut to size - 1 bytes.
    const ssize_t n = readlink(real, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int slowReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                       enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    ENTER("readdir", path);
    DIR *dir = opendir(real);
    if (!dir)
        return -errno;
    struct dirent *entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat st = {0};
        st.st_ino = entry->d_ino;
        // On Linux the DT_* values are the S_IFMT type bits shifted right by 12, so shifting them
        // back gives a mode type: DT_DIR 4 becomes 040000.
        st.st_mode = (mode_t)(entry->d_type << 12);
        // A nonzero return means fill's buffer is full, and the loop stops there.
        if (fill(buf, entry->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int slowMkdir(const char *path, mode_t mode)
{
    ENTER("mkdir", path);
    return result(mkdir(real, mode));
}

static int slowUnlink(const char *path)
{
    ENTER("unlink", path);
    return result(unlink(real));
}

static int slowRmdir(const char *path)
{
    ENTER("rmdir", path);
    return result(rmdir(real));
}

static int slowSymlink(const char *target, const char *path)
{
    ENTER("symlink", path);
    return result(symlink(target, real));
}

static int slowRename(const char *from, const char *to, unsigned int flags)
{
    // Flags such as RENAME_NOREPLACE or RENAME_EXCHANGE are refused because plain rename cannot
    // honour them.
    if (flags)
        return -EINVAL;
    // Only the source path is logged and delayed. The target is built by hand because ENTER fills
    // only one buffer.
    ENTER("rename", from);
    char realTo[PATH_MAX];
    snprintf(realTo, sizeof realTo, "%s%s", source, to);
    return result(rename(real, realTo));
}

static int slowLink(const char *from, const char *to)
{
    ENTER("link", from);
    char realTo[PATH_MAX];
    snprintf(realTo, sizeof realTo, "%s%s", source, to);
    return result(link(real, realTo));
}

static int slowChmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    (void)fi;
    ENTER("chmod", path);
    return result(chmod(real, mode));
}

static int slowChown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
    (void)fi;
    ENTER("chown", path);
    return result(lchown(real, uid, gid));
}

static int slowTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    ENTER("truncate", path);
    // With an open handle the descriptor that open or create stored in fh is used; with none the
    // call goes by path.
    return result(fi ? ftruncate((int)fi->fh, size) : truncate(real, size));
}

static int slowUtimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi)
{
    (void)fi;
    ENTER("utimens", path);
    // AT_SYMLINK_NOFOLLOW matches lstat and lchown: the times of a link are set on the link
    // itself.
    return result(utimensat(AT_FDCWD, real, tv, AT_SYMLINK_NOFOLLOW));
}

static int slowCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    ENTER("create", path);
    // fi->flags are the caller's own open flags. The descriptor kept in fh serves read, write,
    // fsync and release.
    const int fd = open(real, fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int slowOpen(const char *path, struct fuse_file_info *fi)
{
    ENTER("open", path);
    const int fd = open(real, fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int slowRead(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    ENTER("read", path);
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int slowWrite(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    ENTER("write", path);
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int slowStatfs(const char *path, struct statvfs *st)
{
    ENTER("statfs", path);
    return result(statvfs(real, st));
}

static int slowFlush(const char *path, struct fuse_file_info *fi)
{
    (void)fi;
    ENTER("flush", path);
    // Writes already went straight to the source descriptor, so there is nothing to flush, but the
    // call is still delayed and logged.
    return 0;
}

static int slowRelease(const char *path, struct fuse_file_info *fi)
{
    ENTER("release", path);
    close((int)fi->fh);
    return 0;
}

static int slowFsync(const char *path, int datasync, struct fuse_file_info *fi)
{
    ENTER("fsync", path);
    return result(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static const struct fuse_operations operations = {
    .init = slowInit,
    .getattr = slowGetattr,
    .access = slowAccess,
    .readlink = slowReadlink,
    .readdir = slowReaddir,
    .mkdir = slowMkdir,
    .unlink = slowUnlink,
    .rmdir = slowRmdir,
    .symlink = slowSymlink,
    .rename = slowRename,
    .link = slowLink,
    .chmod = slowChmod,
    .chown = slowChown,
    .truncate = slowTruncate,
    .utimens = slowUtimens,
    .create = slowCreate,
    .open = slowOpen,
    .read = slowRead,
    .write = slowWrite,
    .statfs = slowStatfs,
    .flush = slowFlush,
    .release = slowRelease,
    .fsync = slowFsync,
};

int main(int argc, char *argv[])
{
    int first = 1;
    // --log is recognised only as the first argument; argc > 2 makes sure argv[2] exists.
    if (argc > 2 && strcmp(argv[1], "--log") == 0) {
        logFile = fopen(argv[2], "a");
        if (!logFile) {
            perror(argv[2]);
            return 2;
        }
        first = 3;
    }
    // Exactly three positional arguments must remain, so "S M 100" and "--log f S M 100" pass.
    if (argc - first != 3) {
        fprintf(stderr, "usage: %s [--log FILE] SOURCE MOUNTPOINT DELAY_MS\n", argv[0]);
        return 2;
    }
    // realpath makes the root absolute, so later changes of working directory cannot move it; a
    // missing SOURCE fails here.
    if (!realpath(argv[first], source)) {
        perror(argv[first]);
        return 2;
    }
    // atoi returns 0 for text that is not a number, which means no delay.
    delay = (useconds_t)(atoi(argv[first + 2]) * 1000);
    // -f keeps the process in the foreground. The count 5 passed next leaves out the trailing
    // NULL.
    char *fuseArgs[] = {argv[0], argv[first + 1], "-f", "-o", "auto_unmount", NULL};
    return fuse_main(5, fuseArgs, &operations, NULL);
}
