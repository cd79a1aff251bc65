// skidmire_asset_generator <asset directory> <font file>
//
// Writes every model and texture the game loads into <asset directory>/models and
// <asset directory>/textures. The output depends only on this program and the font: no clocks,
// no unseeded randomness, so two runs write the same bytes.

#include "DdsWriter.h"
#include "Models.h"
#include "ObjWriter.h"
#include "Textures.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Job = std::function<void()>;

// Runs the jobs on a few threads. Each job writes its own file, so the order does not matter.
void runJobs(const std::vector<Job>& jobs)
{
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < jobs.size(); i = next++) {
                try {
                    jobs[i]();
                } catch (...) {
                    const std::lock_guard lock(failureMutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <asset directory> <font file>\n";
        return 2;
    }
    try {
        const std::filesystem::path root = argv[1];
        const std::filesystem::path models = root / "models";
        const std::filesystem::path textures = root / "textures";
        std::filesystem::create_directories(models);
        std::filesystem::create_directories(textures / "video");
        const assets::Font font(argv[2]);

        std::vector<Job> jobs;
        auto model = [&](std::string name, std::function<assets::Mesh()> build) {
            jobs.push_back([=] { assets::writeObj(build(), models, name); });
        };
        model("track_vesk2", assets::buildTrack);
        model("env_vesk", assets::buildGround);
        model("ring", assets::buildRing);
        model("finish", assets::buildFinishGate);
        model("finish_line", assets::buildFinishLine);
        model("tribune", assets::buildTribune);
        model("lamp", assets::buildLamp);
        model("screen", assets::buildScreen);
        model("tree2", assets::buildTree);
        for (int i = 1; i <= 7; ++i) {
            model("barrier" + std::to_string(i), [i] { return assets::buildBarrier(i); });
        }
        model("mustang", assets::buildCarBody);
        model("left_wheel", [] { return assets::buildWheel(true); });
        model("right_wheel", [] { return assets::buildWheel(false); });

        auto texture = [&](std::filesystem::path path, assets::BlockFormat format, std::function<assets::Image()> make) {
            jobs.push_back([=] { assets::writeDds(make(), format, path); });
        };
        texture(textures / "tree_texture2.dds", assets::BlockFormat::BC1, assets::makeTreeTexture);
        const std::vector<std::pair<std::string, std::string>> glyphs = {
            {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"},
            {"8", "8"}, {"9", "9"}, {"colon", ":"}, {"dash", "-"}, {"B", "B"}, {"E", "E"}, {"S", "S"},
            {"T", "T"}, {"dot", "."}, {"plus", "+"}};
        for (const auto& [name, character] : glyphs) {
            texture(textures / (name + ".dds"), assets::BlockFormat::BC3,
                    // An init-capture: clang before version 16 cannot capture a structured binding.
                    [&font, glyph = character] { return assets::makeGlyph(font, glyph); });
        }
        texture(textures / "gameover.dds", assets::BlockFormat::BC3, [&font] { return assets::makeGameOverPicture(font); });
        texture(textures / "reset_hint.dds", assets::BlockFormat::BC3, [&font] { return assets::makeResetHintPicture(font); });
        for (int frame = 0; frame < assets::kVideoFrames; ++frame) {
            char name[32];
            std::snprintf(name, sizeof(name), "frame_%03d.dds", frame + 1);
            texture(textures / "video" / name, assets::BlockFormat::BC1,
                    [&font, frame] { return assets::makeVideoFrame(font, frame); });
        }

        runJobs(jobs);
    } catch (const std::exception& error) {
        std::cerr << "skidmire_asset_generator: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
