/*
 * Builds check-list text from a flat file vector: FormatCheckList sorts the files into a tree of
 * Node values by folder path, then Write walks that tree depth first, writing each folder's files
 * before its subfolders.
 */
#include "check_list_writer.h"

#include <cinttypes>
#include <cstdio>
#include <map>

namespace enqx::release {
namespace {

// Points into the caller's vector, so it is only valid during FormatCheckList; std::map keeps the
// subfolders sorted.
struct Node {
    std::vector<const ListedFile*> files;
    std::map<std::string, Node> folders;
};

void Write(const Node& node, size_t depth, std::string& out) {
    for (const ListedFile* file : node.files) {
        char numbers[96];
        // For a file with size 5, hash 0xAB and folder 1, this gives "] [5] [000000AB] [1]\r\n".
        std::snprintf(numbers, sizeof numbers, "] [%" PRIu64 "] [%08X] [%" PRId32 "]\r\n",
                      file->size, file->hash, file->folder);
        out += std::string(depth, ' ') + file->name + " [" + file->text + numbers;
    }
    for (const auto& [name, child] : node.folders) {
        out += std::string(depth, ' ') + "\\" + name + "\r\n";
        Write(child, depth + 1, out);
    }
}

}  // namespace

std::string FormatCheckList(const std::vector<ListedFile>& files) {
    Node root;
    for (const ListedFile& file : files) {
        Node* node = &root;
        for (const std::string& folder : file.folders)
            node = &node->folders[folder];
        node->files.push_back(&file);
    }
    std::string out;
    Write(root, 0, out);
    return out;
}

}  // namespace enqx::release
