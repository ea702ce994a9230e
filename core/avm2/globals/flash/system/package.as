// The package functions of flash.system.
package flash.system {

// Hands a command and its arguments to the program that runs the player.
[Native]
public native function fscommand(command:String, args:String = ""):void;

}
