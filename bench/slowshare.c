/* A file share on this machine, for the benchmark (scripts/bench.sh builds it
 * with the host compiler and libfuse3; it is not part of the library): a FUSE
 * file system that passes every call through to a folder, and makes each
 * open, create and read wait a fixed time first, the round trip to a file
 * server. Files are opened for direct I/O, so that the kernel neither caches
 * them nor reads ahead: every read an application makes is one request here,
 * as on a network share.
 *
 *   slowshare --source=DIR [--delay-us=500] MOUNTPOINT [FUSE options]
 *
 * It counts the requests that waited and prints them when it is unmounted.
 */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static struct {
    char* source;
    int delay_us;
} options = {NULL, 500};

static const struct fuse_opt option_spec[] = {
    {"--source=%s", offsetof(__typeof__(options), source), 0},
    {"--delay-us=%d", offsetof(__typeof__(options), delay_us), 0},
    FUSE_OPT_END,
};

static unsigned long opens, reads, creates;

/* The round trip: a sleep to an absolute time, so that a signal cuts it short never. */
static void round_trip(unsigned long* counter) {
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += (long)options.delay_us * 1000L;
    while (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {}
}

/* The path in the source folder; FUSE paths start with '/'. */
static int real_path(char* out, const char* path) {
    return snprintf(out, PATH_MAX, "%s%s", options.source, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

#define REAL(var, path)                                                                                                \
    char var[PATH_MAX];                                                                                                \
    do {                                                                                                               \
        const int err_ = real_path(var, path);                                                                         \
        if (err_) return err_;                                                                                         \
    } while (0)

static int ret(int result) { return result == -1 ? -errno : 0; }

static void* ss_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    /* No attribute caching either: a share answers for what is there now. */
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int ss_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi) return ret(fstat((int)fi->fh, st));
    REAL(p, path);
    return ret(lstat(p, st));
}

static int ss_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    REAL(p, path);
    DIR* dir = opendir(p);
    if (!dir) return -errno;
    for (struct dirent* e; (e = readdir(dir)) != NULL;) {
        struct stat st = {0};
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)DTTOIF(e->d_type);
        if (fill(buf, e->d_name, &st, 0, 0)) break;
    }
    closedir(dir);
    return 0;
}

static int ss_open(const char* path, struct fuse_file_info* fi) {
    REAL(p, path);
    round_trip(&opens);
    const int fd = open(p, fi->flags & ~O_DIRECT);
    if (fd == -1) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int ss_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    REAL(p, path);
    round_trip(&creates);
    const int fd = open(p, (fi->flags & ~O_DIRECT) | O_CREAT, mode);
    if (fd == -1) return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int ss_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    round_trip(&reads);
    const ssize_t got = pread((int)fi->fh, buf, size, off);
    return got == -1 ? -errno : (int)got;
}

static int ss_write(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    const ssize_t put = pwrite((int)fi->fh, buf, size, off);
    return put == -1 ? -errno : (int)put;
}

static int ss_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int ss_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    return ret(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int ss_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) return ret(ftruncate((int)fi->fh, size));
    REAL(p, path);
    return ret(truncate(p, size));
}

static int ss_unlink(const char* path) {
    REAL(p, path);
    return ret(unlink(p));
}

static int ss_mkdir(const char* path, mode_t mode) {
    REAL(p, path);
    return ret(mkdir(p, mode));
}

static int ss_rmdir(const char* path) {
    REAL(p, path);
    return ret(rmdir(p));
}

static int ss_rename(const char* from, const char* to, unsigned int flags) {
    REAL(a, from);
    REAL(b, to);
    if (flags) return ret(renameat2(AT_FDCWD, a, AT_FDCWD, b, flags));
    return ret(rename(a, b));
}

static int ss_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (fi) return ret(fchmod((int)fi->fh, mode));
    REAL(p, path);
    return ret(chmod(p, mode));
}

static int ss_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (fi) return ret(futimens((int)fi->fh, tv));
    REAL(p, path);
    return ret(utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW));
}

static int ss_statfs(const char* path, struct statvfs* st) {
    REAL(p, path);
    return ret(statvfs(p, st));
}

static const struct fuse_operations operations = {
    .init = ss_init,
    .getattr = ss_getattr,
    .readdir = ss_readdir,
    .open = ss_open,
    .create = ss_create,
    .read = ss_read,
    .write = ss_write,
    .release = ss_release,
    .fsync = ss_fsync,
    .truncate = ss_truncate,
    .unlink = ss_unlink,
    .mkdir = ss_mkdir,
    .rmdir = ss_rmdir,
    .rename = ss_rename,
    .chmod = ss_chmod,
    .utimens = ss_utimens,
    .statfs = ss_statfs,
};

int main(int argc, char** argv) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_spec, NULL) == -1) return 2;
    if (!options.source || options.delay_us < 0) {
        fprintf(stderr, "usage: slowshare --source=DIR [--delay-us=N] MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    char* source = realpath(options.source, NULL);
    if (!source) {
        perror(options.source);
        return 2;
    }
    options.source = source;
    const int status = fuse_main(args.argc, args.argv, &operations, NULL);
    fprintf(stderr, "slowshare: %lu opens, %lu creates, %lu reads waited %d us each\n", opens, creates, reads,
            options.delay_us);
    fuse_opt_free_args(&args);
    free(source);
    return status;
}
