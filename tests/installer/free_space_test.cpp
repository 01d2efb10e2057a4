// The default install folder: on the fixed volume with the most free space, and always an
// absolute folder, also where no volume can be listed (a root file system missing from the mount
// table, as in a chroot or some containers).
#include "installer/free_space.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace enqx {
namespace {

class ListedVolumes : public VolumeSource {
  public:
    ListedVolumes(std::vector<FixedVolume> volumes, std::optional<uint64_t> free)
        : volumes_(std::move(volumes)), free_(free) {}
    std::vector<FixedVolume> List() const override { return volumes_; }
    std::optional<uint64_t> FreeBytes(const std::string&) const override { return free_; }

  private:
    std::vector<FixedVolume> volumes_;
    std::optional<uint64_t> free_;
};

TEST(DefaultInstallFolder, IsOnTheRoomiestVolumeElseInTheHomeFolder) {
    const std::string home = HomeFolder() == "/" ? "/" : HomeFolder() + "/";
    const struct {
        const char* what;
        ListedVolumes volumes;
        std::string expected;
    } cases[] = {
        {"a volume with room",
         {{{"/srv/games", "/srv/games", "/dev/sdb1"}}, uint64_t{50} << 30},
         "/srv/games/Games/Quennel/Vantora Online/"},
        {"no volume listed", {{}, uint64_t{50} << 30}, home + "Games/Quennel/Vantora Online/"},
        {"no free space readable",
         {{{"/srv/games", "/srv/games", "/dev/sdb1"}}, std::nullopt},
         home + "Games/Quennel/Vantora Online/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DefaultInstallFolder(c.volumes, u"Vantora Online\\"), c.expected);
    }
}

}  // namespace
}  // namespace enqx
