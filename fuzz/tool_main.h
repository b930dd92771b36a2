// Runs a converter's main() inside a fuzz target. The target includes the
// converter's source with `main` renamed to `toolMain`, so the program runs
// exactly as built, minus the process around it.
#pragma once

#include <string>
#include <vector>

int toolMain(int argc, char** argv);

// Runs the converter as "tool inputs... output" and returns its exit status.
inline int runTool(const char* name, const std::vector<std::string>& inputs, const std::string& output)
{
    std::vector<std::string> words = {name};
    words.insert(words.end(), inputs.begin(), inputs.end());
    words.push_back(output);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return toolMain(int(words.size()), argv.data());
}

// Runs the converter as "tool input output" and returns its exit status.
inline int runTool(const char* name, const std::string& input, const std::string& output)
{
    return runTool(name, std::vector<std::string>{input}, output);
}
