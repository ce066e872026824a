#include "platform/files/way_out.h"

#include <grp.h>
#include <sys/stat.h>

#include "platform/files/trusted_file.h"

namespace qorva::files {

std::string copyToRootAdvice(const std::filesystem::path& file) {
    // The copy keeps the group that reads the file (a web server's, say) and its read and run bits.
    std::string group = "root";
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = (st.st_mode & 0755) | 0600;
        if (const ::group* g = ::getgrgid(st.st_gid)) group = g->gr_name;
        else group = std::to_string(st.st_gid);
    }
    const std::string f = file.string();
    return "give its folders to root and take write access from their group and others (chown root:root, chmod go-w), "
           "then copy it into a new file of root's put in its place (install -o root -g " +
           group + " -m " + modeText(mode) + " " + f + " " + f + ".new && mv " + f + ".new " + f +
           "): a chown in place leaves another user's open descriptor writing";
}

std::string folderToRootAdvice(const std::filesystem::path& folder) {
    return "give it to root and take write access from its group and others (chown root:root " + folder.string() +
           ", chmod go-w " + folder.string() + ")";
}

std::string withWayOut(const std::string& why, const std::filesystem::path& file) {
    // A refusal of what the loader would load with the file names that library or folder itself,
    // whose way out is not the file's.
    if (why.find("is not root's or the caller's alone") == std::string::npos ||
        why.find("the loader") != std::string::npos)
        return why;
    return why + "; " + copyToRootAdvice(file);
}

}  // namespace qorva::files
