#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

// For tests that need what a process cannot undo in place: fewer rights than root, or mounts
// that must vanish with it. Runs `prepare` and then `work` in a forked child and returns what
// `work` produced; nullopt when `prepare` returned false or the child did not end cleanly.
// Nothing in the child may report to the test framework: hand everything back as bytes.
std::optional<QByteArray> RunInChild(const std::function<bool()> &prepare,
                                     const std::function<QByteArray()> &work);

// The user and group "nobody" (65534), so that permission bits apply.
inline constexpr unsigned NobodyId = 65534;

// In a child: gives up root for nobody. False when that is not possible.
bool BecomeNobody();

// In a child: a mount namespace of its own (through a user namespace where needed), so that
// bind mounts made there are seen by no one else. False when the system allows neither.
bool OwnMounts();
