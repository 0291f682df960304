// Fills the manual's include file with what the test records say: the fields of each test's
// points, so that the manual lists what the files really hold.
// Usage: vemra-result-fields TEMPLATE OUTPUT (the template's @POINT_FIELDS@ is replaced).

#include "model/Tests.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string PointFields() {
    std::string text = "label and value (window verbs)";
    for (const vemra::model::TestInfo& test : vemra::model::AllTests()) {
        if (test.shape != vemra::model::PointShape::Sized)
            continue;
        std::string fields;
        const auto add = [&fields](const std::string& Field) {
            if (!Field.empty())
                fields += (fields.empty() ? "" : ", ") + Field;
        };
        for (const char* field : test.key_fields)
            add(field);
        add(test.x_field);
        add(test.value_field);
        add(test.median_field);
        add("cv");
        for (const char* field : test.extra_fields)
            add(field);
        add("samples");
        add("doubt (only where the figure is doubtful: split or spread)");
        text += "; " + fields + " (" + test.name + ")";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vemra-result-fields TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "@POINT_FIELDS@";
    const size_t at = text.find(mark);
    if (!in || at == std::string::npos) {
        std::cerr << "vemra-result-fields: " << argv[1] << " has no " << mark << "\n";
        return 1;
    }
    text.replace(at, mark.size(), PointFields());
    std::ofstream out(argv[2]);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "vemra-result-fields: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
