// The global atom table is shared between processes: a child's atoms are the
// parent's, its local table is its own, and a child killed while it holds the
// table's lock leaves a table that the next caller repairs and goes on using.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atom/atom.h"
#include "base/errors.h"
#include "frame/frame.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

LPCWSTR name_of(const char16_t* name) { return reinterpret_cast<LPCWSTR>(name); }

// Runs `child` in a forked process; it reports one 16-bit value through a pipe and exits.
template <typename Child>
ATOM run_child(Child child) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const ATOM value = child();
        _exit(write(pipe_fds[1], &value, sizeof value) == sizeof value ? 0 : 1);
    }
    close(pipe_fds[1]);
    ATOM value = 0;
    EXPECT_EQ(read(pipe_fds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
    close(pipe_fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return value;
}

TEST(GlobalAtoms, AreSharedBetweenProcessesAndLocalOnesAreNot) {
    const ATOM parents = GlobalAddAtomW(name_of(u"shared by parent"));
    ASSERT_GE(parents, 0xC000);
    const ATOM local = AddAtomW(name_of(u"parent's local"));
    ASSERT_GE(local, 0xC000);

    // The child sees the parent's atom and adds one of its own with a second reference.
    const ATOM childs = run_child([] {
        if (GlobalFindAtomW(name_of(u"SHARED BY PARENT")) == 0) return ATOM{1};
        GlobalAddAtomW(name_of(u"added by child"));
        AddAtomW(name_of(u"child's local"));
        return GlobalAddAtomW(name_of(u"added by child"));
    });
    ASSERT_GE(childs, 0xC000);
    EXPECT_EQ(GlobalFindAtomW(name_of(u"added by child")), childs);
    EXPECT_EQ(FindAtomW(name_of(u"child's local")), 0);  // the child's own table
    // Two references the child took outlive it.
    EXPECT_EQ(GlobalDeleteAtom(childs), 0);
    EXPECT_EQ(GlobalFindAtomW(name_of(u"added by child")), childs);
    EXPECT_EQ(GlobalDeleteAtom(childs), 0);
    EXPECT_EQ(GlobalFindAtomW(name_of(u"added by child")), 0);
    EXPECT_EQ(GlobalDeleteAtom(parents), 0);
    EXPECT_EQ(DeleteAtom(local), 0);
}

TEST(GlobalAtoms, AHolderKilledInTheLockLeavesAUsableTable) {
    const ATOM before = GlobalAddAtomW(name_of(u"there before"));
    ASSERT_GE(before, 0xC000);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        velmora_control_atom_pause_after_commit(ready[1]);
        GlobalAddAtomW(name_of(u"committed by the dead"));
        _exit(3);  // not reached: the hook waits to be killed
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The child died after its commit word and before linking the name: the next
    // holder rebuilds the links, and both names are found.
    const ATOM committed = GlobalFindAtomW(name_of(u"committed by the dead"));
    EXPECT_GE(committed, 0xC000);
    EXPECT_NE(committed, before);
    EXPECT_EQ(GlobalFindAtomW(name_of(u"there before")), before);
    const ATOM after = GlobalAddAtomW(name_of(u"added after"));
    EXPECT_GE(after, 0xC000);
    EXPECT_NE(after, committed);
    for (ATOM atom : {before, committed, after}) EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtomW(name_of(u"committed by the dead")), 0);
}

}  // namespace
}  // namespace velmora::test
