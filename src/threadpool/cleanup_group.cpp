// Cleanup groups: CreateThreadpoolCleanupGroup, CloseThreadpoolCleanupGroup and
// CloseThreadpoolCleanupGroupMembers.
//
// A group holds one reference per member and one for its creator; members leave
// it when they are freed or when the group's members are closed, so a group
// closed before its members outlives the close until the last of them goes.
#include "base/errors.h"
#include "frame/status.h"
#include "threadpool/threadpool.h"
#include "threadpool/threadpool_internal.h"

using namespace velmora;
using namespace velmora::threadpool;

namespace {

cleanup_group* group_of(PTP_CLEANUP_GROUP handle) { return reinterpret_cast<cleanup_group*>(handle); }

void release_group(cleanup_group* group) {
    if (--group->references == 0) free_block(group);
}

// Step 2: each member is held, leaves the group, is closed unless the caller
// closed it, and loses its queued callbacks when asked.
void detach_members(cleanup_group* group, LIST_ENTRY* members, BOOL cancel_pending) {
    for (LIST_ENTRY* e = members->Flink; e != members; e = e->Flink) {
        callback_object* member = record_of<callback_object, &callback_object::group_link>(e);
        ++member->references;
        member->group = nullptr;
        release_group(group);
        if (!member->closed) mark_closed(member);
        if (cancel_pending) cancel_queued(member);
    }
}

// Step 3 for the first member of `members`: waits for it to go quiet, releases
// its close reference and reports it to its cancel callback. The lock is
// dropped around the cancel callback only.
void finish_member(LIST_ENTRY* members, BOOL cancel_pending, PVOID cleanup_context) {
    callback_object* member = record_of<callback_object, &callback_object::group_link>(members->Flink);
    while (member->queued != 0 || member->running != 0 || kind_busy(member))
        sleep_with_pool_lock(&member->quiet, nullptr);
    const PTP_CLEANUP_GROUP_CANCEL_CALLBACK cancel =
        cancel_pending && !member->close_released ? member->cancel : nullptr;
    if (member->kind != KIND_SIMPLE && !member->close_released) {
        member->close_released = 1;
        release_object(member);
    }
    if (cancel != nullptr) {
        unlock_pool();
        assert_pool_unlocked();
        cancel(member->context, cleanup_context);
        lock_pool();
    }
    list_unlink(&member->group_link);
    release_object(member);
}

}  // namespace

VELMORA_API PTP_CLEANUP_GROUP WINAPI CreateThreadpoolCleanupGroup() {
    auto* group = static_cast<cleanup_group*>(allocate_zeroed(sizeof(cleanup_group)));
    if (group == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    list_init(&group->members);
    group->references = 1;
    return reinterpret_cast<PTP_CLEANUP_GROUP>(group);
}

VELMORA_API void WINAPI CloseThreadpoolCleanupGroup(PTP_CLEANUP_GROUP handle) {
    cleanup_group* group = group_of(handle);
    pool_guard guard;
    if (group->closed) return;
    group->closed = 1;
    release_group(group);
}

VELMORA_API void WINAPI CloseThreadpoolCleanupGroupMembers(PTP_CLEANUP_GROUP handle, BOOL cancel_pending,
                                                           PVOID cleanup_context) {
    cleanup_group* group = group_of(handle);
    pool_guard guard;
    // Step 1: the members move to a list of this call's own.
    LIST_ENTRY members;
    list_init(&members);
    if (!list_empty(&group->members)) {
        members.Flink = group->members.Flink;
        members.Blink = group->members.Blink;
        members.Flink->Blink = &members;
        members.Blink->Flink = &members;
        list_init(&group->members);
    }
    // The group may be freed here (closed, and these were its last members).
    detach_members(group, &members, cancel_pending);
    while (!list_empty(&members)) finish_member(&members, cancel_pending, cleanup_context);
}
