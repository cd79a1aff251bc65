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
        // Every row of the game's texture table, in its own file.
        for (const TextureFile& file : kTextureFiles) {
            const std::filesystem::path path = textures / (std::string(file.name) + ".dds");
            std::filesystem::create_directories(path.parent_path());
            texture(path, textureArtIsOpaque(file.art) ? assets::BlockFormat::BC1 : assets::BlockFormat::BC3,
                    [&font, &file] { return assets::makeTexture(font, file); });
        }

        runJobs(jobs);
    } catch (const std::exception& error) {
        std::cerr << "skidmire_asset_generator: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
