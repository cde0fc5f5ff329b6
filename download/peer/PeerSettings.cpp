#include "download/peer/PeerSettings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/fingerprint.hpp>

#include <QtGlobal>

#include <string>

namespace lt = libtorrent;

lt::settings_pack PeerSettings::ForSession(int firstPort, int lastPort, const std::string &address)
{
    lt::settings_pack pack;
    // There is no port range in the listen setting: the session retries the
    // following ports while binding fails, and the session reports which
    // port it got (checked when the listening alert arrives).
    const std::string port = std::to_string(firstPort);
    if (address.empty()) {
        pack.set_str(lt::settings_pack::listen_interfaces, "0.0.0.0:" + port + ",[::]:" + port);
    } else {
        const bool v6 = address.find(':') != std::string::npos;
        pack.set_str(lt::settings_pack::listen_interfaces, (v6 ? "[" + address + "]" : address) + ":" + port);
        pack.set_str(lt::settings_pack::outgoing_interfaces, address);
    }
    pack.set_int(lt::settings_pack::max_retry_port_bind, lastPort > firstPort ? lastPort - firstPort : 0);

    // Classmates find each other through the school's tracker named in the
    // seed, on the local network by local service discovery, and elsewhere
    // through DHT.
    pack.set_bool(lt::settings_pack::enable_dht, true);
    pack.set_bool(lt::settings_pack::enable_lsd, true);

    // Encryption offered and accepted, plain connections still allowed, so
    // that peers of either kind can exchange pieces.
    pack.set_int(lt::settings_pack::out_enc_policy, lt::settings_pack::pe_enabled);
    pack.set_int(lt::settings_pack::in_enc_policy, lt::settings_pack::pe_enabled);
    pack.set_int(lt::settings_pack::allowed_enc_level, lt::settings_pack::pe_both);

    pack.set_str(lt::settings_pack::peer_fingerprint, lt::generate_fingerprint("VT", 1, 0, 0, 0));
    pack.set_str(lt::settings_pack::user_agent, "Vantro/1.0");

    pack.set_int(lt::settings_pack::alert_mask,
                 lt::alert_category::error | lt::alert_category::status | lt::alert_category::storage
                     // Which blocks came from classmates rather than the school.
                     | lt::alert_category::block_progress
                     // Which pieces a student watching the lesson may read.
                     | lt::alert_category::piece_progress);
    // A notice per 16 KiB block arrives faster than the event loop may read
    // them on a fast link; room for a few seconds of them.
    pack.set_int(lt::settings_pack::alert_queue_size, 20000);

    // The school's web seed is the main source of a lesson: keep enough
    // requests in flight and enough bytes queued for the disk that one
    // connection keeps a fast link busy. Measured on loopback against curl
    // (bench/): about 0.55-0.65 of curl with the defaults, 0.6-0.8 with these;
    // no single one of them stood out from the noise of a shared machine.
    pack.set_int(lt::settings_pack::urlseed_pipeline_size, PipelineSize);
    pack.set_int(lt::settings_pack::max_queued_disk_bytes, 64 * 1024 * 1024);
    pack.set_int(lt::settings_pack::aio_threads, 4);
    pack.set_int(lt::settings_pack::hashing_threads, 2);
    pack.set_int(lt::settings_pack::recv_socket_buffer_size, 4 * 1024 * 1024);
    pack.set_int(lt::settings_pack::urlseed_max_request_bytes, WebSeedRequestBytes(0));
    return pack;
}

int PeerSettings::WebSeedRequestBytes(int downloadLimit)
{
    // A request reserves its blocks for the web seed: very large ones keep
    // classmates from offering them, and two students whose web seeds
    // reserved the same stretch each pull it from the school. With 8 MiB a
    // class of eight cost the school about 1.1 copies of a 128 MiB lesson
    // (64 MiB: two copies), and loopback throughput did not change
    // (bench_swarm, bench_download).
    constexpr int unlimited = 8 * 1024 * 1024;
    if (downloadLimit <= 0)
        return unlimited;
    // About half a second of the allowed rate.
    return qBound(128 * 1024, downloadLimit / 2, unlimited);
}

int PeerSettings::StreamingRequestBytes(int downloadLimit)
{
    constexpr int most = 512 * 1024;
    if (downloadLimit <= 0)
        return most;
    return qBound(128 * 1024, downloadLimit / 8, most);
}
