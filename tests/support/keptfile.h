// What a replaced file must stay besides its bytes: its owner, group, mode,
// POSIX ACL, and, where its name is a symbolic link, the link. A table of
// such files (another user's file written by root, a group-shared file of
// another owner written by a member of the group, an ACL grant, a file kept
// in a dotfile folder behind a link), each with the user who writes it. The
// files are made by root (the test's own user); the state before a write is
// what the state after it must equal.
#pragma once

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "failingdisk.h"
#include "filebytes.h"

namespace keptfile {

namespace fs = std::filesystem;

inline constexpr uid_t kNobody = failingdisk::kUnprivilegedId;
inline constexpr gid_t kNogroup = failingdisk::kUnprivilegedId;
// A user the system does not know, whom an ACL may name all the same.
inline constexpr uid_t kGrantee = 4321;

struct Shape {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::optional<uid_t> aclUser;  // an ACL entry giving this user read and write
  bool link;                     // the name is a link into a folder "dotfiles" beside it
  bool unprivilegedWriter;       // written by user nobody, else by root
};
inline void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

inline constexpr Shape kShapes[] = {
    // Root keeps every file as it was: it may hand the new one all of it.
    {"AnotherUsersFileSavedByRoot", kNobody, kNogroup, 0644, std::nullopt, false, false},
    {"AclGrantSavedByRoot", kNobody, kNogroup, 0640, kGrantee, false, false},
    {"LinkSavedByRoot", 0, 0, 0644, std::nullopt, true, false},
    // A user may give a new file neither another owner nor a group it is
    // not in: such a file stays the owner's.
    {"GroupSharedFileOfAnotherOwner", 0, kNogroup, 0664, std::nullopt, false, true},
    {"AclGrantOnAnotherOwnersFile", 0, 0, 0644, kNobody, false, true},
    {"OwnFileOfAGroupTheUserIsNotIn", kNobody, 0, 0664, std::nullopt, false, true},
    {"LinkSavedByAUser", kNobody, kNogroup, 0644, std::nullopt, true, true},
};

// The ACL in the form the kernel keeps as the attribute
// system.posix_acl_access: owner rw, `user` rw, group and others r, the mask
// rw (the mode's group bits become rw).
inline std::string AclGranting(uid_t user) {
  std::string acl;
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl += static_cast<char>(tag & 0xFF);
    acl += static_cast<char>(tag >> 8);
    acl += static_cast<char>(perm & 0xFF);
    acl += static_cast<char>(perm >> 8);
    put32(id);
  };
  constexpr auto kAny = static_cast<std::uint32_t>(ACL_UNDEFINED_ID);
  put32(POSIX_ACL_XATTR_VERSION);
  entry(ACL_USER_OBJ, ACL_READ | ACL_WRITE, kAny);
  entry(ACL_USER, ACL_READ | ACL_WRITE, user);
  entry(ACL_GROUP_OBJ, ACL_READ, kAny);
  entry(ACL_MASK, ACL_READ | ACL_WRITE, kAny);
  entry(ACL_OTHER, ACL_READ, kAny);
  return acl;
}

inline constexpr const char* kAclAttribute = "system.posix_acl_access";

// The file behind `path` (its link's target for a link row).
inline fs::path FileOf(const fs::path& path, const Shape& shape) {
  return shape.link ? path.parent_path() / "dotfiles" / path.filename() : path;
}

// Makes `path` a file of `shape` holding `bytes`, in a folder every user may
// write. False, with the reason, where the system does not allow it (an ACL
// on a file system without them).
inline bool Make(const fs::path& path, const Shape& shape, std::string_view bytes, std::string& why) {
  const fs::path file = FileOf(path, shape);
  if (shape.link) {
    fs::create_directories(file.parent_path());
    failingdisk::OpenToEveryone(file.parent_path());
    fs::create_symlink(fs::path("dotfiles") / path.filename(), path);
  }
  testsupport::PutBytes(file, std::string(bytes));
  if (::chown(file.c_str(), shape.owner, shape.group) != 0 || ::chmod(file.c_str(), shape.mode) != 0) {
    why = "cannot give the file its owner (needs root)";
    return false;
  }
  if (shape.aclUser) {
    const std::string acl = AclGranting(*shape.aclUser);
    if (::setxattr(file.c_str(), kAclAttribute, acl.data(), acl.size(), 0) != 0) {
      why = "no ACLs on this file system";
      return false;
    }
  }
  return true;
}

// What a file is besides its bytes.
struct State {
  bool link = false;
  std::string linkText;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string acl;
  bool operator==(const State&) const = default;
};
inline void PrintTo(const State& s, std::ostream* os) {
  *os << (s.link ? "link to " + s.linkText + ", " : std::string()) << "owner " << s.owner << ", group " << s.group
      << ", mode " << std::oct << s.mode << std::dec << ", ACL of " << s.acl.size() << " bytes";
}

inline State StateOf(const fs::path& path) {
  State s;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    s.link = true;
    s.linkText = fs::read_symlink(path).string();
  }
  if (::stat(path.c_str(), &st) == 0) {
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.mode = st.st_mode & 07777;
  }
  char acl[256];
  const ssize_t n = ::getxattr(path.c_str(), kAclAttribute, acl, sizeof acl);
  if (n > 0) s.acl.assign(acl, static_cast<std::size_t>(n));
  return s;
}

// Runs `step` as the shape's writer.
inline failingdisk::Outcome AsWriter(const Shape& shape, const std::function<bool()>& step) {
  return shape.unprivilegedWriter ? failingdisk::AsUnprivilegedUser(step) : failingdisk::AsRoot(step);
}

}  // namespace keptfile
