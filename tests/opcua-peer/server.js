// OPC UA server for the tests and benchmarks of Vantrel's OPC UA client. Listens on 127.0.0.1 only.
//   node server.js --port N [--pki DIR] [--bench COUNT] [--secure-only] [--ignore-modify]
//                  [--max-sessions N] [--omit NAME] [--max-lifetime S] [--operation-limit N]
//                  [--still COUNT]
// Prints "READY <port>" on stdout once it accepts connections; ends on SIGTERM or when stdin closes.
// On SIGUSR2 it announces its shutdown (state Shutdown, reason "Manutenzione programmata") and ends
// five seconds later. With --ignore-modify it keeps every subscription at the rate it was created
// with, as some servers do. --max-sessions limits the sessions it keeps at once; --omit leaves the
// variable of that browse name out of line 1 (a server that comes back with another address space).
// --max-lifetime caps how long a subscription lives without Publish requests (seconds; the server
// still keeps it for at least three keep-alive intervals).
// --operation-limit takes at most N operations per call (nodes per Read, Browse, Write, ...;
// monitored items per call), as a small controller's server does, and publishes the limits under
// Server/ServerCapabilities/OperationLimits. --still adds a folder of COUNT Double variables that
// never change.
"use strict";
const path = require("path");
const {OPCUAServer, RegisterServerMethod, Subscription} = require('node-opcua-server');
const { SecurityPolicy, MessageSecurityMode } = require("node-opcua-secure-channel");
const { Variant, DataType } = require("node-opcua-variant");
const { StatusCodes } = require("node-opcua-status-code");
const { OPCUACertificateManager } = require("node-opcua-certificate-manager");

function option(name, fallback) {
    const i = process.argv.indexOf(name);
    return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const port = parseInt(option("--port", "48400"), 10);
const pki = option("--pki", path.join(__dirname, "pki"));
const benchCount = parseInt(option("--bench", "0"), 10);
const secureOnly = process.argv.includes("--secure-only");
const ignoreModify = process.argv.includes('--ignore-modify');
const maxSessions = parseInt(option("--max-sessions", "0"), 10);
const omitted = option("--omit", "");
const maxLifetime = parseInt(option("--max-lifetime", "0"), 10);
const operationLimit = parseInt(option("--operation-limit", "0"), 10);
const stillCount = parseInt(option("--still", "0"), 10);

if (maxLifetime > 0) {
    Subscription.maximumLifetimeDuration = maxLifetime * 1000;
}
if (ignoreModify) {
    // ModifySubscription is answered with the rates the subscription already has.
    Subscription.prototype.modify = function() {};
}

async function main() {
    const certificateManager = new OPCUACertificateManager({
        rootFolder: pki,
        automaticallyAcceptUnknownCertificate: true,
    });
    const server = new OPCUAServer({
        port,
        host: "127.0.0.1",
        hostname: "127.0.0.1",
        resourcePath: "/vantrel",
        serverCertificateManager: certificateManager,
        securityPolicies: secureOnly ? [SecurityPolicy.Basic256Sha256] : [SecurityPolicy.None],
        securityModes: secureOnly ? [MessageSecurityMode.Sign] : [MessageSecurityMode.None],
        allowAnonymous: true,
        registerServerMethod: RegisterServerMethod.HIDDEN,
        serverInfo: {
            applicationName: { text: "Vantrel Peer", locale: "en" },
            applicationUri: "urn:vantrel:test-peer",
            productUri: "urn:vantrel:test-peer",
        },
        buildInfo: {
            manufacturerName: "Vantrel Test",
            productName: "Peer",
            softwareVersion: "2.1.0",
            buildNumber: "7",
        },
        serverCapabilities: Object.assign(
            { maxMonitoredItemsPerSubscription: 100000, maxMonitoredItemsPerCall: 100000 },
            maxSessions > 0 ? { maxSessions } : {},
            operationLimit > 0 ? {
                operationLimits: {
                    maxNodesPerRead: operationLimit,
                    maxNodesPerBrowse: operationLimit,
                    maxNodesPerWrite: operationLimit,
                    maxNodesPerMethodCall: operationLimit,
                    maxNodesPerRegisterNodes: operationLimit,
                    maxNodesPerTranslateBrowsePathsToNodeIds: operationLimit,
                    maxMonitoredItemsPerCall: operationLimit,
                },
            } : {}),
    });
    await server.initialize();

    const addressSpace = server.engine.addressSpace;
    const ns = addressSpace.getOwnNamespace();
    const objects = addressSpace.rootFolder.objects;
    const plant = ns.addFolder(objects, { browseName: "Impianto", nodeId: "s=Impianto" });
    const line = ns.addFolder(plant, { browseName: "Linea1", nodeId: "s=Linea1" });
    const types = ns.addFolder(plant, { browseName: "Tipi", nodeId: "s=Tipi" });
    // A variable right in the Objects folder, beside the plant folder.
    ns.addVariable({
        organizedBy: objects, browseName: "Marcia", nodeId: "s=Marcia", dataType: "Boolean",
        accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
        value: new Variant({ dataType: DataType.Boolean, value: true }),
    });

    // Read-only values.
    if (omitted !== "Portata") {
        ns.addVariable({
            componentOf: line, browseName: "Portata", nodeId: "s=Linea1.Portata", dataType: "Double",
            accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
            value: new Variant({ dataType: DataType.Double, value: 12.5 }),
        });
    }
    let counter = 0;
    const counterVar = ns.addVariable({
        componentOf: line, browseName: "Contatore", nodeId: "s=Linea1.Contatore", dataType: "UInt32",
        accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
        value: new Variant({ dataType: DataType.UInt32, value: 0 }),
    });
    setInterval(() => {
        counter = (counter + 1) >>> 0;
        counterVar.setValueFromSource(new Variant({ dataType: DataType.UInt32, value: counter }));
    }, 100);
    const broken = ns.addVariable({
        componentOf: line, browseName: "Guasto", nodeId: "s=Linea1.Guasto", dataType: "Double",
        accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
        value: new Variant({ dataType: DataType.Double, value: 0 }),
    });
    broken.setValueFromSource(new Variant({ dataType: DataType.Double, value: 3.5 }), StatusCodes.BadSensorFailure);

    // One writable variable of each built-in type.
    const writable = [
        ["Boolean", DataType.Boolean, false],
        ["SByte", DataType.SByte, 0],
        ["Byte", DataType.Byte, 0],
        ["Int16", DataType.Int16, 0],
        ["UInt16", DataType.UInt16, 0],
        ["Int32", DataType.Int32, 0],
        ["UInt32", DataType.UInt32, 0],
        ["Int64", DataType.Int64, [0, 0]],
        ["UInt64", DataType.UInt64, [0, 0]],
        ["Float", DataType.Float, 0],
        ["Double", DataType.Double, 0],
        ["String", DataType.String, ""],
        ["DateTime", DataType.DateTime, new Date(Date.UTC(2000, 0, 1))],
    ];
    for (const [name, dataType, initial] of writable) {
        ns.addVariable({
            componentOf: types, browseName: name, nodeId: "s=Tipi." + name, dataType: name,
            accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
            value: new Variant({ dataType, arrayType: 0 /* scalar */, value: initial }),
        });
    }
    ns.addVariable({
        componentOf: types, browseName: "Vettore", nodeId: "s=Tipi.Vettore", dataType: "Double", valueRank: 1,
        arrayDimensions: [3], accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: new Variant({ dataType: DataType.Double, arrayType: 1, value: new Float64Array([1, 2, 3]) }),
    });

    // Many values that all change every second, for the benchmarks.
    if (benchCount > 0) {
        const bench = ns.addFolder(objects, { browseName: "Bench", nodeId: "s=Bench" });
        const vars = [];
        for (let i = 1; i <= benchCount; ++i) {
            const id = "Bench.V" + String(i).padStart(5, "0");
            vars.push(ns.addVariable({
                componentOf: bench, browseName: "V" + String(i).padStart(5, "0"), nodeId: "s=" + id,
                dataType: "Double", accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
                value: new Variant({ dataType: DataType.Double, value: i }),
            }));
        }
        let tick = 0;
        setInterval(() => {
            ++tick;
            for (let i = 0; i < vars.length; ++i)
                vars[i].setValueFromSource(new Variant({ dataType: DataType.Double, value: i + tick / 1000 }));
        }, 1000);
    }

    // Values that never change: a server notifies them once, when they are first monitored.
    if (stillCount > 0) {
        const still = ns.addFolder(objects, { browseName: "Fissi", nodeId: "s=Fissi" });
        for (let i = 1; i <= stillCount; ++i) {
            const name = "V" + String(i).padStart(5, "0");
            ns.addVariable({
                componentOf: still, browseName: name, nodeId: "s=Fissi." + name, dataType: "Double",
                accessLevel: "CurrentRead", userAccessLevel: "CurrentRead",
                value: new Variant({ dataType: DataType.Double, value: i / 2 }),
            });
        }
    }

    await server.start();
    process.stdout.write("READY " + port + "\n");

    const stop = async () => {
        try { await server.shutdown(0); } finally { process.exit(0); }
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    process.on('SIGUSR2', async () => {
        server.engine.setShutdownReason('Manutenzione programmata');
        try {
            await server.shutdown(5000);
        } finally {
            process.exit(0);
        }
    });
    process.stdin.on("end", stop);
    process.stdin.resume();
}

main().catch((err) => {
    process.stderr.write("peer failed: " + (err && err.stack ? err.stack : err) + "\n");
    process.exit(1);
});
