/*
 * Builds planning request XML by plain string appending, with no randomness or shared state, so
 * equal arguments give byte-identical text and a benchmark and its floor can measure the same
 * input. Both generators nest servers, then volumes, then schedules, and vary values by arithmetic
 * on running counters. One writes detailed requests with disk controllers, the other leaner ones
 * whose full backups rotate through the week.
 */
#include "planner_requests.h"

namespace qorva::bench {

std::string GeneratedDasRequest(int servers, int volumesPerServer) {
    static const char* const kControllers[] = {"Korvath DC-100", "Korvath DC-300", "Minstel Raidline 2",
                                               "Minstel Raidline 4"};
    std::string r = "<Workload><BackupSolution>DAS</BackupSolution><Client>QORVA</Client>"
                    "<ISV>Ardent Vale Backline 7</ISV><ModeSelection>1</ModeSelection><ServersInfo>";
    // Runs on across servers while v restarts, so volume names repeat on each server but sizes
    // keep changing.
    int n = 0;
    for (int s = 0; s < servers; ++s) {
        // Server 0 alone gets the model name as its type; controllers cycle, so servers 0 and 4
        // share one.
        r += "<ServerInfo><ServerType>" + std::string(s == 0 ? "Korvath KS-220" : "LAN") +
             "</ServerType><ServerName>host-" + std::to_string(s) + "</ServerName><IncludeHBAInBOM>1</IncludeHBAInBOM>"
             "<DiskController>" + kControllers[s % 4] + "</DiskController><VolumeCfgs>";
        for (int v = 0; v < volumesPerServer; ++v, ++n) {
            // The remainder is 0 to 980, giving 20 to 1,000 GB: n = 27 gives 999 % 981 = 18, so 38
            // GB.
            r += "<VolumeCfg><VolumeName>vol-" + std::to_string(v) + "</VolumeName><BackupType>1</BackupType>"
                 "<VolumeGB>" + std::to_string(20 + (n * 37) % 981) + "</VolumeGB><CompressionON>1</CompressionON>"
                 "<CompressionFactor>2.0</CompressionFactor><FeedSpeedName>Auto</FeedSpeedName><Schedules>"
                 "<Schedule><Day>SUN</Day><StartTime>8:00:00 PM</StartTime><EndTime>6:00:00 AM</EndTime>"
                 "<BackupScheduled>1</BackupScheduled><FullElsePartial>0</FullElsePartial></Schedule>";
            for (const char* day : {"MON", "TUE", "WED", "THU", "FRI"})
                r += std::string("<Schedule><Day>") + day + "</Day><StartTime>10:00 PM</StartTime><EndTime>4:00 AM"
                     "</EndTime><BackupScheduled>1</BackupScheduled><FullElsePartial>1</FullElsePartial>"
                     "<ChangedPercent>10</ChangedPercent></Schedule>";
            r += "</Schedules></VolumeCfg>";
        }
        r += "</VolumeCfgs></ServerInfo>";
    }
    return r + "</ServersInfo></Workload>";
}

}  // namespace qorva::bench

namespace qorva::bench {

std::string GeneratedSizingRequest(int servers, int volumes, const std::string& windowStart,
                                   const std::string& windowEnd) {
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    std::string r = "<Workload><BackupSolution>DAS</BackupSolution><ModeSelection>1</ModeSelection><ServersInfo>";
    // Integer division drops any remainder: 10 volumes over 3 servers yield 3 each, 9 in all.
    // servers must not be zero.
    const int perServer = volumes / servers;
    int n = 0;
    for (int s = 0; s < servers; ++s) {
        r += "<ServerInfo><ServerType>LAN</ServerType><ServerName>host-" + std::to_string(s) + "</ServerName><VolumeCfgs>";
        for (int v = 0; v < perServer; ++v, ++n) {
            const int full = n % 7;
            r += "<VolumeCfg><VolumeName>vol-" + std::to_string(v) + "</VolumeName><BackupType>1</BackupType>"
                 "<VolumeGB>" + std::to_string(5 + (n * 7) % 46) + "</VolumeGB><SpeedType>High</SpeedType><Schedules>";
            // Steps of two days modulo 7 keep the three days distinct: full = 5 gives FRI, SUN and
            // TUE, with the full backup on FRI.
            for (int k = 0; k < 3; ++k)
                r += std::string("<Schedule><Day>") + kDays[(full + k * 2) % 7] + "</Day><StartTime>" + windowStart +
                     "</StartTime><EndTime>" + windowEnd + "</EndTime><BackupScheduled>1</BackupScheduled><FullElsePartial>" +
                     (k == 0 ? "0" : "1") + "</FullElsePartial><ChangedPercent>10</ChangedPercent></Schedule>";
            r += "</Schedules></VolumeCfg>";
        }
        r += "</VolumeCfgs></ServerInfo>";
    }
    return r + "</ServersInfo></Workload>";
}

}  // namespace qorva::bench
