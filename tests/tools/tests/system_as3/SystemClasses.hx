// flash.system and ExternalInterface as a movie without a host page sees
// them: capability values, the sandbox, application domains and their domain
// memory, System's refusals, the one worker and the classes that cannot be
// made with new (their class and error number: the name in the message is the
// shared allocator's).
import flash.external.ExternalInterface;
import flash.system.ApplicationDomain;
import flash.system.Capabilities;
import flash.system.MessageChannel;
import flash.system.Security;
import flash.system.SecurityDomain;
import flash.system.System;
import flash.system.Worker;
import flash.system.WorkerDomain;
import flash.utils.ByteArray;

class SystemClasses {
    static function out(s:String) {
        trace(s);
    }

    // The class name, id and message of what `f` throws.
    static function thrown(f:Void->Dynamic):String {
        try {
            f();
            return "no error";
        } catch (e:flash.errors.Error) {
            return Type.getClassName(Type.getClass(e)) + " " + e.errorID + " " + e.message;
        } catch (e:Dynamic) {
            return "other " + Std.string(e);
        }
    }

    static function bytes(n:Int):ByteArray {
        var b = new ByteArray();
        b.length = n;
        return b;
    }

    static function main() {
        out("version " + Capabilities.version);
        out("os " + Capabilities.os);
        out("playerType " + Capabilities.playerType);
        out("manufacturer " + Capabilities.manufacturer);
        out("language " + Capabilities.language);
        out("screenDPI " + Capabilities.screenDPI);
        out("pixelAspectRatio " + Capabilities.pixelAspectRatio);
        out("touchscreenType " + Capabilities.touchscreenType);
        out("hasAudio " + Capabilities.hasAudio + " hasPrinting " + Capabilities.hasPrinting + " isDebugger "
            + Capabilities.isDebugger);
        out("cpuArchitecture " + Capabilities.cpuArchitecture + " maxLevelIDC " + Capabilities.maxLevelIDC
            + " screenColor " + Capabilities.screenColor);
        out("serverString " + Capabilities.serverString.substr(0, 20));
        out("hasMultiChannelAudio " + Capabilities.hasMultiChannelAudio("DolbyDigital"));

        out("sandboxType " + Security.sandboxType);
        out("constants " + [Security.APPLICATION, Security.LOCAL_TRUSTED, Security.LOCAL_WITH_FILE,
            Security.LOCAL_WITH_NETWORK, Security.REMOTE].join(","));
        out("pageDomain " + Security.pageDomain);
        var exact = Security.exactSettings;
        Security.exactSettings = !exact;
        out("exactSettings " + exact + " then " + Security.exactSettings);
        Security.allowDomain("*");
        Security.allowInsecureDomain("a", "b");
        Security.loadPolicyFile("http://example.invalid/crossdomain.xml");

        var current = ApplicationDomain.currentDomain;
        out("currentDomain twice equal " + (ApplicationDomain.currentDomain == ApplicationDomain.currentDomain));
        out("MIN_DOMAIN_MEMORY_LENGTH " + ApplicationDomain.MIN_DOMAIN_MEMORY_LENGTH);
        out("fresh parent " + new ApplicationDomain().parentDomain);
        var child = new ApplicationDomain(current);
        out("child parent has SystemClasses " + child.parentDomain.hasDefinition("SystemClasses"));
        out("child has SystemClasses " + child.hasDefinition("SystemClasses") + ", child names " + child.getQualifiedDefinitionNames().length);
        out("hasDefinition SystemClasses " + current.hasDefinition("SystemClasses"));
        out("hasDefinition probe.Thing " + current.hasDefinition("probe.Thing") + " " + current.hasDefinition("probe::Thing"));
        out("hasDefinition Sprite " + current.hasDefinition("flash.display.Sprite"));
        out("hasDefinition Vector of Sprite " + current.hasDefinition("__AS3__.vec::Vector.<flash.display::Sprite>"));
        out("hasDefinition Vector of Vector of Nope " + current.hasDefinition("Vector.<Vector.<Nope>>"));
        out("hasDefinition Nope " + current.hasDefinition("Nope"));
        out("hasDefinition null " + current.hasDefinition(null));
        out("getDefinition SystemClasses " + (current.getDefinition("SystemClasses") == SystemClasses));
        out("getDefinition Thing " + (current.getDefinition("probe.Thing") == probe.Thing));
        out("getDefinition Vector.<String> " + Std.string(current.getDefinition("Vector.<String>")));
        out("getDefinition null: " + thrown(function() return current.getDefinition(null)));
        out("getDefinition Nope: " + thrown(function() return current.getDefinition("Nope")));
        var names = current.getQualifiedDefinitionNames();
        var mine = [];
        for (i in 0...names.length)
            if (names[i] == "SystemClasses" || names[i].indexOf("probe") == 0)
                mine.push(names[i]);
        mine.sort(function(a, b) return a < b ? -1 : a > b ? 1 : 0);
        out("own names " + mine.join(","));

        out("domainMemory " + current.domainMemory);
        out("short memory: " + thrown(function() {
            current.domainMemory = bytes(1023);
            return null;
        }));
        out("domainMemory after refusal " + current.domainMemory);
        var memory = bytes(1024);
        flash.Memory.select(memory);
        out("domainMemory is the array " + (current.domainMemory == memory));
        flash.Memory.setI32(8, 0x01020304);
        flash.Memory.setByte(1023, 255);
        memory.endian = flash.utils.Endian.LITTLE_ENDIAN;
        memory.position = 8;
        out("stored through the instructions " + memory.readInt() + " " + memory[1023]);
        memory[16] = 7;
        out("read through the instructions " + flash.Memory.getByte(16) + " " + flash.Memory.getI32(8));
        out("past the end: " + thrown(function() return flash.Memory.getI32(1021)));
        current.domainMemory = null;
        out("domainMemory after null " + current.domainMemory + " default reads " + flash.Memory.getByte(16));

        out("totalMemory " + System.totalMemory + " freeMemory " + System.freeMemory + " privateMemory "
            + System.privateMemory);
        System.gc();
        System.pauseForGCIfCollectionImminent();
        out("exit: " + thrown(function() {
            System.exit(0);
            return null;
        }));
        out("setClipboard outside input: " + thrown(function() {
            System.setClipboard("x");
            return null;
        }));
        out("setClipboard null: " + thrown(function() {
            System.setClipboard(null);
            return null;
        }));

        out("Worker.isSupported " + Worker.isSupported + " WorkerDomain.isSupported " + WorkerDomain.isSupported);
        out("Worker.current same " + (Worker.current == Worker.current));
        out("WorkerDomain.current same " + (WorkerDomain.current == WorkerDomain.current));
        out("SecurityDomain.currentDomain same " + (SecurityDomain.currentDomain == SecurityDomain.currentDomain));
        var worker = WorkerDomain.current.createWorker(bytes(4));
        out("createWorker " + Std.isOfType(worker, Worker) + " other than current " + (worker != Worker.current));
        out("createWorker null: " + thrown(function() return WorkerDomain.current.createWorker(null)));
        var channel = Worker.current.createMessageChannel(worker);
        out("createMessageChannel " + Std.isOfType(channel, MessageChannel) + " state " + channel.state);
        out("createMessageChannel null: " + thrown(function() return Worker.current.createMessageChannel(null)));
        Worker.current.addEventListener("workerState", function(e) out("event " + e.type));
        Worker.current.start();

        for (c in ([Capabilities, Security, System, Worker, WorkerDomain, MessageChannel, SecurityDomain,
            ExternalInterface, flash.system.IME] : Array<Dynamic>))
            out("new " + Type.getClassName(c) + ": " + thrown(function() return Type.createInstance(c, [])).split(" Error #")[0]);
        out("new SecurityDomain: " + thrown(function() return Type.createInstance(SecurityDomain, [])));

        out("ExternalInterface.available " + ExternalInterface.available + " objectID " + ExternalInterface.objectID);
        out("call: " + thrown(function() return ExternalInterface.call("f", 1)));
        out("addCallback: " + thrown(function() {
            ExternalInterface.addCallback("f", function() return 1);
            return null;
        }));
        untyped __global__["flash.system.fscommand"]("vindle-test", "args");
        out("done");
    }
}
