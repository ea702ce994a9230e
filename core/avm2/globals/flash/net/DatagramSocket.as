// A UDP socket; not offered.
package flash.net {

public class DatagramSocket {
    public function DatagramSocket() {}
}

}
