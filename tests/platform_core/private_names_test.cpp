// The table of what a reset keeps private, and the rule for home folders.
#include "platform_core/private_names.h"

#include <gtest/gtest.h>

using namespace pcore;

TEST(PrivateNames, PathsMatchOnTheirLastNames)
{
    struct Case { const char *path; bool folder; bool file; };
    const Case cases[] = {
        {"/home/a/.ssh", true, false},
        {".gnupg", true, false},
        {"/home/a/.password-store/", true, false},
        {"/home/a/.local/share/keyrings", true, false},
        {"/home/a/.config/chromium", true, false},
        {"/backup/etc/ssl/private", true, false},
        {"/backup/etc/polkit-1/rules.d", true, false},
        {"/backup/var/log/private", true, false},
        {"/backup/var/lib/private", true, false},
        {"/home/a/.netrc", false, true},
        {"/home/a/.bash_history", false, true},
        {"/home/a/.local/share/fish/fish_history", false, true},
        {"/backup/etc/gshadow-", false, true},
        {"/backup/etc/security/opasswd", false, true},
        {"/backup/etc/opasswd", false, false},
        {"/backup/etc/ssh/ssh_host_ed25519_key", false, true},
        {"/backup/etc/ssh/ssh_host_ed25519_key.pub", false, false},
        {"/backup/etc/default/cacerts", false, true},
        {"shadow", false, true},
        // whole names only
        {"/home/a/keyrings", false, false},
        {"/home/a/share/keyrings", false, false},
        {"/home/a/x.ssh", false, false},
        {"/home/a/.sshx", false, false},
        {"/home/a/.SSH", false, false},
        {"/home/a/my-ssl/private", false, false},
        {"/etc/private", false, false},
        {"/etc/shadow.bak", false, false},
        {"/etc/myshadow", false, false},
        {"/home/a/.netrc/x", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isPrivateFolderPath(c.path), c.folder) << c.path;
        EXPECT_EQ(isPrivateFilePath(c.path), c.file) << c.path;
    }
}

TEST(PrivateNames, InsideAPrivateFolderAtAnyDepth)
{
    for (const char *path : {"/home/a/.ssh", "/home/a/.ssh/id_ed25519", "/h/.gnupg/private-keys-v1.d/K.key",
                             "/b/etc/ssl/private/x/y.pem", "/h/.config/chromium/Default/Login Data"})
        EXPECT_TRUE(isInPrivateFolder(path)) << path;
    for (const char *path : {"/home/a", "/home/a/.sshkeys/id", "/h/.config/other/chromium", "/", "",
                             "/b/etc/ssl/certs/private.pem"})
        EXPECT_FALSE(isInPrivateFolder(path)) << path;
}

TEST(PrivateNames, AHomeFolderIsNeverOpenedWider)
{
    struct Case { mode_t now; mode_t ends; };
    const Case cases[] = {
        {0777, 0700}, {0775, 0700}, {0757, 0700}, {0700, 0700}, {0000, 0700},
        {0755, 0755}, {0750, 0750}, {0711, 0711}, {0500, 0700}, {0644, 0744},
    };
    for (const Case &c : cases)
        EXPECT_EQ(homeFolderMode(c.now), c.ends) << std::oct << c.now;
}
