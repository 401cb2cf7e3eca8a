// menu_lock.h - the in-game menu's locks and their one order.
//
// Three mutexes meet on the menu's paths: the menu provider's own mutex
// (every provider entry point), the bridge's mailbox g_ovl_mu (every host
// service the provider calls) and the video-resolution mutex (read while the
// mailbox is held to compare restart bits). They are always taken in this
// order and never the other way round:
//
//     provider mutex  ->  g_ovl_mu  ->  video-resolution mutex
//
// A MenuLock carries its rank; debug builds check on every lock that the
// calling thread holds no lock of the same or a later rank.
#pragma once
#include <mutex>

enum MenuLockRank : int {
    MENU_LOCK_PROVIDER = 1,
    MENU_LOCK_MAILBOX = 2,
    MENU_LOCK_VIDEO_RESOLUTION = 3,
};

struct MenuLock {
    std::mutex   mu;
    MenuLockRank rank;
    explicit MenuLock(MenuLockRank r) : rank(r) {}
    void lock();
    void unlock();
};

// The highest rank the calling thread holds now (0: none); debug builds only
// keep it, release builds answer 0.
int menu_lock_held_rank(void);
