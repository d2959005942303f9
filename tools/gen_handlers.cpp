// Writes the opcode handler glue: for every handler class of the decoded
// instruction table, the function that instantiates its family template,
// and the five handler lists of the processor configurations.
//
// Usage: gen_handlers OUTPUT_DIR
//
// It expands and folds the instruction definitions exactly as tyx does at
// start-up (the same code, core/insn_table.cpp), then picks for each class
// and each configuration the family and policy that serve it:
//   - 68020 with and without 68881: the class's own family, 68020 policy;
//   - 68010: as the 68020, except classes with an indexed operand (brief
//     extension word only) and BRA/Bcc with displacement byte 0xFF;
//   - 68000: as the 68010, and also MOVE from SR without the privilege test
//     and the RTE of the 6-byte frame;
//   - compatible 68000: every class with the compatible-core policy.
// Output files: cpu_handlers_<set>_line<N>.cpp (set 020 or 000, one file per
// opcode line so they compile in parallel) and cpu_lists.cpp.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/insn_table.h"

namespace {

const char* const mode_names[] = {"am::Dreg", "am::Areg", "am::Aind", "am::Aipi", "am::Apdi", "am::Ad16",
                                  "am::Ad8r", "am::absw", "am::absl", "am::PC16", "am::PC8r", "am::Immd",
                                  "am::imm0", "am::imm1", "am::imm2", "am::immi", "am::none"};
const char* const size_names[] = {"sz::B", "sz::W", "sz::L", "3"};

enum list_id { L_020_FPU, L_020, L_010, L_000, L_000_COMPAT, LIST_COUNT };
const char* const list_names[] = {"68020_fpu", "68020", "68010", "68000", "68000_compat"};
const int list_levels[] = {3, 2, 1, 0, 0};

struct choice {
    std::string family;  // template argument
    std::string policy;
    std::string set;     // file set and name prefix: 020, 000, 68000, compat
};

bool has_indexed_operand(const decoded_insn& r) {
    return (r.suse && (r.smode == am::Ad8r || r.smode == am::PC8r)) ||
           (r.duse && (r.dmode == am::Ad8r || r.dmode == am::PC8r));
}

bool is_bcc_ff(uint32_t op) { return op == 0x60FF || (op >= 0x62FF && op <= 0x6FFF && (op & 0xFF) == 0xFF); }

choice choose(list_id list, uint32_t op, const decoded_insn& r) {
    std::string fam = std::string("MN_") + mnemonic_name(r.mnemonic);
    switch (list) {
    case L_020_FPU:
    case L_020: return {fam, "cpu020", "020"};
    case L_010:
    case L_000:
        if (list == L_000 && r.mnemonic == MN_MVSR2 && r.size == sz::W)
            return {"FAM_MVSR2_68000", has_indexed_operand(r) ? "cpu000" : "cpu020", "68000"};
        if (list == L_000 && op == 0x4E73) return {"FAM_RTE_68000", "cpu020", "68000"};
        if (is_bcc_ff(op)) return {"FAM_BCC_FF", "cpu000", "000"};
        if (has_indexed_operand(r)) return {fam, "cpu000", "000"};
        return {fam, "cpu020", "020"};
    case L_000_COMPAT:
    default: {
        choice c = choose(L_000, op, r);
        return {c.family, "cpu000_compat", "compat"};
    }
    }
}

std::string hex4(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v);
    return b;
}

std::string template_args(const choice& c, const decoded_insn& r) {
    char b[256];
    std::snprintf(b, sizeof b, "%s, %s, %s, %s, %s, %d, %d, %u", c.family.c_str(), c.policy.c_str(),
                  size_names[r.size], mode_names[r.suse ? (int)r.smode : (int)am::none],
                  mode_names[r.duse ? (int)r.dmode : (int)am::none], r.suse ? r.spos : -1, r.duse ? r.dpos : -1,
                  r.cc);
    return b;
}

struct handler_def {
    std::string name;
    std::string args;
    uint32_t op;
};

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::perror(path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_handlers OUTPUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    build_decoded_insn_table();
    fold_all_register_variants();

    // name -> definition, in creation order per file.
    std::map<std::string, handler_def> defs;
    std::map<std::string, std::vector<std::string>> files;  // file key -> names
    std::vector<std::pair<uint32_t, std::string>> lists[LIST_COUNT];

    for (uint32_t op = 0; op < 65536; op++) {
        const decoded_insn& r = decoded_insn_table[op];
        if (r.mnemonic == 0 || r.base_opcode != -1) continue;
        for (int l = 0; l < LIST_COUNT; l++) {
            if ((int)r.cpu_level > list_levels[l]) continue;
            choice c = choose((list_id)l, op, r);
            std::string name = "op_" + c.set + "_" + hex4(op);
            std::string args = template_args(c, r);
            auto it = defs.find(name);
            if (it == defs.end()) {
                defs[name] = {name, args, op};
                std::string key = (c.set == "020" ? "020" : "000") + std::string("_line") + "0123456789abcdef"[op >> 12];
                files[key].push_back(name);
            } else if (it->second.args != args) {
                std::fprintf(stderr, "gen_handlers: %s stands for two handlers\n", name.c_str());
                return 1;
            }
            lists[l].push_back({op, name});
        }
    }

    const char* head = "// Generated by tools/gen_handlers.cpp from the instruction definitions. Do not edit.\n";
    for (const char* set : {"020", "000"}) {
        for (int line = 0; line < 16; line++) {
            std::string key = std::string(set) + "_line" + "0123456789abcdef"[line];
            std::string text = head;
            text += "#include \"cpu/families.h\"\n\n";
            for (const std::string& name : files[key]) {
                const handler_def& d = defs[name];
                text += "void " + name + "(uint32_t opcode) { handler<" + d.args + ">::run(opcode); }\n";
            }
            if (!write_file(dir + "/cpu_handlers_" + key + ".cpp", text)) return 1;
        }
    }

    std::string text = head;
    text += "#include \"core/dispatch.h\"\n#include \"cpu/families.h\"\n\n";
    for (const auto& [name, d] : defs) text += "void " + name + "(uint32_t opcode);\n";
    for (int l = 0; l < LIST_COUNT; l++) {
        text += "\n// " + std::to_string(lists[l].size()) + " classes\n";
        text += "const cpu_handler_list handler_list_" + std::string(list_names[l]) + "[] = {\n";
        for (const auto& [op, name] : lists[l]) text += "    {" + name + ", 0x" + hex4(op) + "},\n";
        text += "    {nullptr, 0},\n};\n";
        text += "const handler_class_status list_status_" + std::string(list_names[l]) + "[] = {\n";
        for (const auto& [op, name] : lists[l])
            text += "    {0x" + hex4(op) + ", handler<" + defs[name].args + ">::built},\n";
        text += "    {-1, 0},\n};\n";
    }
    if (!write_file(dir + "/cpu_lists.cpp", text)) return 1;
    std::fprintf(stderr, "gen_handlers: %d classes, %zu handlers\n", cpu_handler_count, defs.size());
    for (int l = 0; l < LIST_COUNT; l++)
        std::fprintf(stderr, "gen_handlers: handler_list_%s %zu\n", list_names[l], lists[l].size());
    return 0;
}
